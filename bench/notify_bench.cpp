// notify_handler and one store change, timed: a 1024x1024 image hint, a 4000x3000 JPEG icon, and a change
// of a 120-record store whose records carry 192-px pictures (fsync included). Prints p50/p99 and the file size.
#include "notifications/notify.hpp"
#include "trv/image.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <turbojpeg.h>
#include <unistd.h>

using namespace trv;

namespace {

// Passes the run number to the body so that each run can differ. Runs must be above 0. With so few
// runs p99 is the slowest one: 30 * 99 / 100 = 29, the last index, and 50 runs give 49.
template<typename Body>
void measure(const char* name, int runs, Body body)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        body(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  (%d runs)\n", name, ms[ms.size() / 2], ms[ms.size() * 99 / 100], runs);
}

// The pixels depend on their index alone, so each run gets the same rough picture, which
// compresses poorly and gives the decoder real work.
std::string noise_jpeg(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows. As out starts null, the library allocates the
    // buffer, which is copied into the string before tjFree.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// The fields follow the order of the image-data hint: width, height, row stride, alpha, bits per
// sample, channels, data. A side of 1024 gives a stride of 4096 and 4,194,304 bytes.
HintValue noise_hint(int32_t side)
{
    std::string data(size_t(side) * side * 4, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 11);
    return HintValue { HintValue::Fields { { { side }, { side }, { side * 4 }, { true }, { int32_t { 8 } }, { int32_t { 4 } },
        { HintValue::Bytes { data } } } } };
}

}  // namespace

int main()
{
    auto dir = std::filesystem::temp_directory_path() / ("notify_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto store = load_notification_store(dir / "notifications.json", nullptr, true);
    uint64_t clock = 1'000'000;
    // Each call of now moves the clock on by 5000, so no two readings are equal. The lambda refers
    // to the local clock, which has to outlive env.
    NotifyEnv env { .now = [&] { return clock += 5000; }, .icons = { .share = dir, .local_share = dir } };

    HintValue hint = noise_hint(1024);
    measure("Notify, 1024x1024 image hint", 30, [&](int i) {
        notify_handler(*store, { .app_name = "bench", .summary = "hint " + std::to_string(i), .hints = { { "image-data", hint } } }, env);
    });
    auto jpeg_path = dir / "photo.jpg";
    std::string jpeg = noise_jpeg(4000, 3000);
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the first run opens it.
    std::ofstream(jpeg_path, std::ios::binary) << jpeg;
    std::printf("JPEG icon: %zu bytes\n", jpeg.size());
    // The newest record is checked in each run, because an icon that gave no picture would make
    // the time meaningless.
    measure("Notify, 4000x3000 JPEG icon", 30, [&](int i) {
        notify_handler(*store, { .app_name = "bench", .app_icon = jpeg_path.string(), .summary = "icon " + std::to_string(i) }, env);
        if (store->items.back().image.empty())
            std::printf("no picture from the JPEG icon\n");
    });
    // The store is filled to its limit first, so that the text notifications timed next each
    // change a full store.
    while (store->items.size() < k_notification_limit)
        notify_handler(*store, { .app_name = "bench", .summary = "fill " + std::to_string(store->next_id), .hints = { { "image-data", noise_hint(192) } } }, env);
    measure("store change, 120 records, fsync", 50, [&](int i) {
        notify_handler(*store, { .app_name = "bench", .summary = "text " + std::to_string(i) }, env);
    });
    std::printf("notifications.json: %ju bytes, %zu records\n", std::uintmax_t(std::filesystem::file_size(dir / "notifications.json")),
        store->items.size());
    std::filesystem::remove_all(dir);
}

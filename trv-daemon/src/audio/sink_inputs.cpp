/*
 * Asks pactl about the sound server and reduces its answers to plain values. A listing that fails
 * in any way becomes an empty list, whereas the check of a source reports why it could not say
 * yes. playing_apps narrows a fresh listing, while matching_indexes works on streams the caller
 * already holds and runs no tool.
 */
#include "audio/sink_inputs.hpp"

#include "audio/sound_tools.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

Result<RunOutput> run_pactl(const ToolCommand& command, std::chrono::milliseconds deadline = k_pactl_deadline)
{
    return run_process(RunOptions { .program = command.program, .args = command.args, .deadline = deadline });
}

}  // namespace

std::vector<SinkInput> list_sink_inputs(std::chrono::milliseconds deadline)
{
    auto listing = run_pactl(list_sink_inputs_command(), deadline);
    // ok() has to be tested first, since the other two tests read the result. A run cut off by the
    // deadline is dropped whole, because its JSON may be incomplete.
    if (!listing.ok() || listing->exit_code != 0 || listing->timed_out)
        return {};
    return sink_inputs_from_json(listing->out);
}

std::vector<uint32_t> matching_indexes(const std::vector<SinkInput>& streams, const std::vector<std::string>& picked)
{
    std::vector<uint32_t> indexes;
    for (const auto& stream : streams) {
        // One flag per stream: if both its name and its binary are picked, its index is still
        // added once.
        bool wanted = std::find(picked.begin(), picked.end(), stream.name) != picked.end()
            || std::find(picked.begin(), picked.end(), stream.binary) != picked.end();
        if (wanted && std::find(indexes.begin(), indexes.end(), stream.index) == indexes.end())
            indexes.push_back(stream.index);
    }
    return indexes;
}

std::vector<SinkInput> playing_apps(std::chrono::milliseconds deadline) { return distinct_by_name(list_sink_inputs(deadline)); }

Result<std::string> check_capture_source(const std::string& name)
{
    // Aliases are resolved by the server and do not appear under that name in the listing, so they
    // return before pactl is run.
    if (name.starts_with('@'))
        return name;
    // The listing counts whatever its exit status: a pactl that runs but fails lists nothing.
    auto listing = run_pactl(list_short_sources_command());
    if (!listing.ok())
        return listing.take_error();  // already "pactl: " and the system's text
    auto sources = parse_short_sources(utf8_lossy(listing->out));
    if (std::find(sources.begin(), sources.end(), name) != sources.end())
        return name;
    return make_error("нет такого источника записи: " + name);
}

}  // namespace trv

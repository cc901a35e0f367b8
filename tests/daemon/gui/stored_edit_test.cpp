// A field over a stored value follows changes made elsewhere unless the user has typed in it.
#include "gui/stored_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trv {
namespace {

// One frame: the user may type, the field may be saved, then the stored value is followed.
struct Frame {
    const char* typed = nullptr;  // the user's new text this frame
    bool saved = false;
    std::string stored;
    bool typing = false;  // the field has the keyboard
    std::string shown;  // what the field shows afterwards
};

TEST(StoredEdit, FollowsTheStoredValueUntilTheUserTypesAndAgainAfterASave)
{
    const std::vector<Frame> frames = {
        { .stored = "pc", .shown = "pc" },  // the window opens
        { .stored = "Newcomer PC", .shown = "Newcomer PC" },  // the wizard or the API renamed it
        { .stored = "Other", .typing = true, .shown = "Newcomer PC" },  // focused: no jump under the caret
        { .stored = "Other", .shown = "Other" },  // focus left: the field catches up
        { .typed = "Mine", .stored = "Other", .typing = true, .shown = "Mine" },
        { .stored = "Renamed meanwhile", .shown = "Mine" },  // the user's text is kept
        { .saved = true, .stored = "Mine", .shown = "Mine" },
        { .stored = "From the deck", .shown = "From the deck" },  // saved: it follows again
    };
    StoredEdit field;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        SCOPED_TRACE(i);
        if (frame.typed) {
            field.text = frame.typed;
            field.typed = true;
        }
        if (frame.saved)
            field.saved();
        field.follow(frame.stored, frame.typing);
        EXPECT_EQ(field.text, frame.shown);
    }
}

}  // namespace
}  // namespace trv

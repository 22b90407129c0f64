// The kit's default texts: every length as tabled, and where block 2 puts them.
#include "fake_platform.h"
#include "wk_kit.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the strings that wk_default_texts puts into wk_control, and the state of the globals
// before it has run. The first test fixes the length of each text, the second looks inside the
// status rows for labels at given columns, and the third leaves the texts unloaded and expects a
// control block of zero bytes. The tests share the globals wk_control and wk_kit, so each one
// starts with fake_reset.
TEST(DefaultTexts, EveryTextHasItsTabledLength)
{
    fake_reset();
    wk_default_texts();
    const WK_SYS_S &c = wk_control;
    struct Case {
        const char *name;
        const char *text;
        size_t length;
    } cases[] = {
        {"wk_after_chat", c.wk_after_chat, 24},
        {"wk_after_shell", c.wk_after_shell, 27},
        {"wk_before_chat", c.wk_before_chat, 35},
        {"wk_before_shell", c.wk_before_shell, 27},
        {"wk_chat_reason", c.wk_chat_reason, 55},
        {"wk_continue", c.wk_continue, 17},
        {"wk_help_text", c.wk_help_text, 80},
        {"wk_help_text2", c.wk_help_text2, 79},
        {"wk_inactivity_timeout", c.wk_inactivity_timeout, 52},
        {"wk_inactivity_warning", c.wk_inactivity_warning, 38},
        {"wk_no_keyboard", c.wk_no_keyboard, 10},
        {"wk_no_sysop", c.wk_no_sysop, 55},
        {"wk_no_response", c.wk_no_response, 17},
        {"wk_no_time", c.wk_no_time, 50},
        {"wk_offline", c.wk_offline, 10},
        {"wk_paging", c.wk_paging, 24},
        {"wk_press_key", c.wk_press_key, 32},
        {"wk_sysop_next", c.wk_sysop_next, 5},
        {"wk_time_left", c.wk_time_left, 10},
        {"wk_time_warning", c.wk_time_warning, 49},
        {"wk_want_chat", c.wk_want_chat, 11},
        {"wk_more_prompt", c.wk_more_prompt, 12},
        {"wk_menu_prompt", c.wk_menu_prompt, 13},
    };
    // The null check comes first and is fatal, because strlen on a null pointer is undefined. A
    // wrong length does not stop the loop, so one run reports all of them.
    for (const Case &k : cases) {
        ASSERT_NE(k.text, nullptr) << k.name;
        EXPECT_EQ(strlen(k.text), k.length) << k.name;
    }
    // Lengths are exact, so a blank lost from the end of a padded row fails here even though it
    // would not show on screen.
    const size_t status_lengths[15] = {80, 18, 79, 80, 79, 80, 79, 13, 80, 79, 20, 19, 80, 79, 27};
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(strlen(c.wk_status_line[i]), status_lengths[i]) << "wk_status_line[" << i << "]";
    const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; i++)
        EXPECT_STREQ(c.wk_month[i], months[i]);
}

TEST(DefaultTexts, StatusTemplatesPlaceTheirLabels)
{
    fake_reset();
    wk_default_texts();
    // Label columns are 1-based; find each label where the row layout puts it.
    struct Case {
        // Index into wk_status_line, counted from 0, unlike the column.
        int entry;
        const char *label;
        int column;
    } cases[] = {
        {0, "[Node: 1]", 70},
        {2, "Security:", 1},
        {2, "Time:", 18},
        {2, "[F9]=Help", 70},
        {3, "Last Call    :", 23},
        {3, "First Call :", 58},
        {4, "Times Called :", 23},
        {4, "Birthdate :", 59},
        {5, "Downloads :", 32},
        {6, "(B):--------", 21},
        {6, "(C):--------", 35},
        {6, "(D):--------", 49},
        {8, "Total System Calls :", 40},
        {8, "[Time:", 68},
        {8, "]", 79},
        {9, "[Local Screen: ON]", 20},
        {9, "Next Event :", 46},
        {12, "Highread :", 28},
        {13, "Handle   :", 28},
    };
    for (const Case &k : cases) {
        const char *row = wk_control.wk_status_line[k.entry];
        // Column 70 is offset 69, so the nine characters of "[Node: 1]" fill columns 70 to 78.
        // strncmp stops at the label's length and ignores what follows. The rows used here are
        // tabled above at 79 or 80 characters and the largest column is 79, so the offset stays
        // inside the row.
        EXPECT_EQ(strncmp(row + k.column - 1, k.label, strlen(k.label)), 0)
            << "entry " << k.entry << " label " << k.label;
    }
    // Offset 2 is column 3, and 11 is the length of the label; the two characters before it are
    // not checked.
    EXPECT_EQ(strncmp(wk_control.wk_help_text + 2, "Alt: [C]hat", 11), 0);
}

TEST(ControlBlock, ZeroAtLoadAndAttributeUnset)
{
    fake_reset();
    // memcmp looks at padding as well as members, so the whole block has to be zero bytes. Loading
    // the default texts first would make this fail.
    static const WK_SYS_S zero = {};
    EXPECT_EQ(memcmp(&wk_control, &zero, sizeof zero), 0);
    // Not zero like the control block: clearing wk_kit to zero bytes would break this expectation.
    EXPECT_EQ(wk_kit.cur_attrib, 0xFF);
    EXPECT_EQ(wk_kit.inited, 0);
}

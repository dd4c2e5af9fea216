/*
 * Checks parseCommandLine against a table of argument lists of zero to six entries, where a null
 * result means the login dialog is shown. It also checks that restartCommandLine quotes the
 * configuration and display, leaves the login id and password bare, and refuses a line longer than
 * MaxRestartCommandLineLength.
 */
#include "apps/station/core/app/command_line.h"

#include <gtest/gtest.h>

namespace {

// One table row: the arguments, whether the parser must return null (the dialog), and the fields
// expected otherwise; expected is not read for dialog rows.
struct CommandLineCase {
    std::vector<std::wstring> arguments;
    bool dialog;
    LoginArguments expected;
};

TEST(CommandLineTest, ZeroToSixArguments)
{
    const CommandLineCase cases[] = {
        {{}, true, {}},
        {{L"guest"}, false, {L"guest", L"", std::nullopt, std::nullopt}},
        {{L"admin", L"quenk"}, false, {L"admin", L"quenk", std::nullopt, std::nullopt}},
        {{L"site.ini", L"DISPLAY2", L"guest"}, false, {L"guest", L"", L"site.ini", L"DISPLAY2"}},
        {{L"site.ini", L"DISPLAY1", L"admin", L"quenk"},
         false,
         {L"admin", L"quenk", L"site.ini", L"DISPLAY1"}},
        {{L"site.ini", L"DISPLAY1", L"admin", L"two", L"words"}, true, {}},
        {{L"a", L"b", L"c", L"d", L"e", L"f"}, true, {}},
    };
    for (const CommandLineCase& c : cases) {
        // Tags each failure with the argument count, which is different in every row of the table.
        SCOPED_TRACE(c.arguments.size());
        const auto login = parseCommandLine(c.arguments);
        // A null result stands for the dialog, so its negation must equal dialog; ASSERT ends the
        // test on a mismatch before the fields are read.
        ASSERT_EQ(!login, c.dialog);
        if (!login)
            continue;
        EXPECT_EQ(login->loginId, c.expected.loginId);
        EXPECT_EQ(login->password, c.expected.password);
        EXPECT_EQ(login->configuration, c.expected.configuration);
        EXPECT_EQ(login->display, c.expected.display);
    }
}

TEST(CommandLineTest, RestartLineHasTheFourArgumentForm)
{
    EXPECT_EQ(restartCommandLine(L"site.ini", L"DISPLAY1", L"admin", L"quenk"),
              L"\"site.ini\" \"DISPLAY1\" admin quenk");
    EXPECT_EQ(restartCommandLine(L"site.ini", L"DISPLAY2", L"guest", L""),
              L"\"site.ini\" \"DISPLAY2\" guest ");
    // 247 c's plus 2 quotes, a space, 3 units for the quoted D, a space, 2, a space and 2 add up
    // to 259 units, exactly the limit; one more c makes 260 and gives the empty refusal.
    const std::wstring longest = restartCommandLine(std::wstring(247, L'c'), L"D", L"id", L"pw");
    EXPECT_EQ(longest.size(), MaxRestartCommandLineLength);
    EXPECT_EQ(restartCommandLine(std::wstring(248, L'c'), L"D", L"id", L"pw"), L"") << "too long is refused";
}

} // namespace

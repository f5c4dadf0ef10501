#pragma once
// Where the lines of a program go: the one sink both programs install, and
// the one rule that decides whether debug lines are shown.

namespace platform {

// The libraries' debug lines, and the programs' own Qt debug lines, are for
// developers: they are shown only when Qt's logging rules enable the debug
// output of Qt's "default" category. Unless the user gave rules of their own
// (QT_LOGGING_RULES, or a rules file named by QT_LOGGING_CONF), that output
// is turned off. Debug lines then go where Qt's debug lines go (standard
// error), and so do the lines of other levels that do not begin with a
// level word ("ERROR"; "WARNING", "INFO", "PROGRESS" in any case): every
// line of the standard output says its level. The others go to standard output as the
// library wrote them.
// Call once at start-up, before the application object is made.
void install_program_log_sink();

} // namespace platform

#pragma once
// The programs' version, as `VantorelCmd --version` prints it and the
// graphical program's title, splash screen and about dialog show it.

inline constexpr const char* kAppVersion = "2.1.4";

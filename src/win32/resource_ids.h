// Identifiers of the Windows program's resources (durori.rc.in) and of the
// window's own commands beyond the runtime's. Shared by the resource script
// and the C++ sources, so it holds only #define lines.
#pragma once

#define IDD_ABOUT 104
#define IDI_PROGRAM 107
#define IDI_PROGRAM_SMALL 108
#define IDC_ABOUT_VERSION 99
#define IDC_ABOUT_NOTICE 101
#define IDC_ABOUT_ICON 100

// Start-up values, set once by WinMain and read by many modules.
#pragma once

#include <cstdint>

struct KivSystemParameters;

enum : uint32_t { ADV_PATH_BYTES = 260 };

extern char SaveDir[ADV_PATH_BYTES];           // the save folder
extern char g_szCompanyFolder[ADV_PATH_BYTES]; // first '/'-field of CompanyName, tabs removed
extern char g_szSecondFolder[ADV_PATH_BYTES];  // second '/'-field, empty when there is none
extern char g_szProductName[ADV_PATH_BYTES];   // window class and title, lock name, captions
extern char g_szExecutableName[ADV_PATH_BYTES];// OriginalFilename
extern uint32_t ScreenWidth;
extern uint32_t ScreenHeight;
extern uint32_t RubySpaceOption;        // 1 unless " -RUBY": line space is kept for ruby
extern uint32_t GraphicPositionOption;  // 1 unless " -GRPOS": 21 standing positions, else 9
extern uint32_t MovieSkipSwitch;        // 1 with the command-line switch "MOVIESKIP"
extern uint32_t g_bNoWindowOption;      // "-DISWND"
extern uint32_t g_bBootSkipOption;      // "-BOOT2SKIP"
extern void* g_lpGetProductInfo;        // the system's product query; null where there is none

// Applies the command-line switches ("/MOVIESKIP", "/DIB", "/VS", "/NA", "/DX") in order.
void AdvApplySwitches(KivSystemParameters* params, const char* commandLine);

// The program's entry. Returns 1 on an early failure, else 0.
int WinMain(void* hInstance, void* hPrevInstance, const char* lpCmdLine, int nShowCmd);

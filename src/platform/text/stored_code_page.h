// The song texts' code page from the settings file: [Text] CodePage, an
// iconv name such as CP1252. Without it the default, CP932, stays.
//
// Threads: the engine's (window's) thread, as the settings store.
#pragma once

namespace Text {

void UseStoredCodePage();

}  // namespace Text

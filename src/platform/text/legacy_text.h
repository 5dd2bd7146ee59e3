// Texts from song data: bytes in UTF-8 or in a legacy code page, decoded to
// QString (the legacy ones with the C library's iconv). The code page is a setting; CP932 (Japanese) unless
// told otherwise.
//
// Threads: any; the converter is shared under a lock.
#pragma once

#include <QString>
#include <cstddef>

namespace Text {

constexpr const char* kDefaultCodePage = "CP932";

// Makes name (an iconv code page name, such as "CP932" or "CP1252") the code
// page of FromLegacy. An unknown name keeps the current one and returns false.
bool SetLegacyCodePage(const QString& name);
QString LegacyCodePage();

// Decodes size bytes: as UTF-8 when they are well-formed UTF-8 with at least
// one multi-byte sequence, else from the legacy code page. Each byte or sequence that
// does not decode becomes one U+FFFD; a sequence cut off at the end is one.
QString FromLegacy(const char* bytes, size_t size);

// Whether FromLegacy takes size bytes as UTF-8: well-formed, with at least
// one multi-byte sequence.
bool IsMultiByteUtf8(const char* bytes, size_t size);

}  // namespace Text

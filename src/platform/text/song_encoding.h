// The encoding of one song's texts, chosen once for all of them by the code
// page setting (platform/text/legacy_text.h).
//
// Threads: any.
#pragma once

#include <QByteArrayView>
#include <vector>

#include "platform/text/legacy_text.h"

namespace Text {

// The encoding the song whose texts these are reads them in. With a code
// page set (or none), that page, shown as "UTF-8" when any text reads as
// UTF-8. With Auto, the texts together: UTF-8 when all of them are
// well-formed UTF-8 and one holds a multi-byte sequence; else what a
// detector tells among Shift_JIS, windows-1252, GB18030, Big5, EUC-KR and
// windows-1251, for every text; else CP932.
SongEncoding ChooseEncoding(const std::vector<QByteArrayView>& texts);

}  // namespace Text

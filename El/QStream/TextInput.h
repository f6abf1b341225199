// Text input with byte-order detection: any text file delivered as UTF-8 bytes.
#pragma once

#include "QIStream.h"

// Given a stream at its start, answers the stream to read UTF-8 text from:
//  - FF FE / FE FF (UTF-16 LE / BE): the rest is converted to UTF-8 into `converted`, which is
//    answered;
//  - EF BB BF: `in` itself, positioned after the mark;
//  - anything else: `in` itself, rewound to 0.
// Unpaired surrogates and a trailing odd byte become U+FFFD.
QIStream& OpenTextAsUtf8(QIStream& in, QIStreamDataSource& converted);

// UTF-16 code units (already in host order) to UTF-8, appended to out. A high surrogate at the
// very end is kept in `pendingHigh` for the next call (0 when none).
class QOStream;
void AppendUtf16AsUtf8(QOStream& out, const uint16_t* units, size_t count, uint16_t& pendingHigh);

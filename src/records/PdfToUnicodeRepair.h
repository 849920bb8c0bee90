#pragma once

#include <QByteArray>
#include <QFont>

namespace tarvex {

// Qt's PDF writer names, in each font's ToUnicode map, the lowest code point that the font draws
// with a glyph. A CJK face draws a Kangxi or supplementary radical with the same glyph as the
// ideograph it stands for, so 生, 长 and 日 copied or searched in the document come out as the
// radicals ⽣, ⻓ and ⽇. This puts the ideographs back.
class PdfToUnicodeRepair
{
public:
    // Rewrites in place each single-character ToUnicode entry of `pdf` that names a CJK radical
    // or stroke which `cjkFont` draws with the glyph of a unified ideograph, naming that
    // ideograph instead. The file keeps its length and every offset, so its cross-reference
    // table stays valid.
    static void preferUnifiedIdeographs(QByteArray &pdf, const QFont &cjkFont);
};

} // namespace tarvex

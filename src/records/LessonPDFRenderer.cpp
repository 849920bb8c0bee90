#include "records/LessonPDFRenderer.h"

#include "records/LessonExportFailure.h"
#include "records/LessonRecordSerializer.h"
#include "records/PdfToUnicodeRepair.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <array>
#include <memory>
#include <vector>

namespace tarvex {

namespace {

// Page geometry in points, with the origin at the top left of the page.
constexpr double pageWidth = 595.28;
constexpr double pageHeight = 841.89;
constexpr double frameLeft = 48;
constexpr double frameTop = 48;
constexpr double frameWidth = 499.28;
constexpr double frameHeight = 735.89;
constexpr double footerBaseline = pageHeight - 28;
constexpr double footerRight = frameLeft + frameWidth;

struct ParagraphStyle
{
    int size = 0;
    bool bold = false;
    double grey = 0;
    double spacingAfter = 0;
    double lineSpacing = 0;
};

// Indexed by LessonExportParagraphRole.
constexpr std::array<ParagraphStyle, 5> paragraphStyles{{
    {24, true, 0.08, 14, 2}, // title
    {11, false, 0.35, 5, 2}, // metadata
    {10, false, 0.40, 5, 2}, // timestamp
    {14, false, 0.08, 8, 3}, // source
    {14, true, 0.08, 18, 3}, // translation
}};

constexpr int footerSize = 9;
constexpr double footerGrey = 0.45;

const QString cjkFamily = QStringLiteral("Noto Sans CJK SC");

// Latin text in DejaVu Sans: Qt maps the proportional digits that the CJK face substitutes in
// Latin runs to no character, so they would vanish from copied or extracted text. Chinese text
// in the simplified Chinese face, named explicitly: left to the fallback, it picks up Japanese
// glyph shapes.
QFont exportFont(int points, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), cjkFamily});
    font.setStyleHint(QFont::SansSerif);
    // Latin ligatures would come back as "ﬁ" and "ﬂ" when the text is copied or searched;
    // scripts that need shaping to be legible are still shaped.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // The writer works at 72 dots per inch, so one pixel is one point.
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

// One line placed on a page: which laid-out paragraph, which of its lines, and its top edge.
struct PlacedLine
{
    qsizetype layout = 0;
    int line = 0;
    double top = 0;
};

struct LaidOutParagraph
{
    std::unique_ptr<QTextLayout> layout;
    const ParagraphStyle *style = nullptr;
};

// Every line break of a caption starts a new paragraph with the same style.
QStringList paragraphLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    return text.split(lineBreak);
}

std::vector<LaidOutParagraph> layOut(const QList<LessonExportParagraph> &paragraphs,
                                     QPaintDevice *device,
                                     const std::function<void()> &checkCancellation)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    std::vector<LaidOutParagraph> laidOut;
    for (const LessonExportParagraph &paragraph : paragraphs) {
        checkCancellation();
        const ParagraphStyle &style = paragraphStyles[std::size_t(paragraph.role)];
        const QFont font = exportFont(style.size, style.bold);
        for (const QString &line : paragraphLines(paragraph.text)) {
            auto layout = std::make_unique<QTextLayout>(line, font, device);
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (QTextLine textLine = layout->createLine(); textLine.isValid();
                 textLine = layout->createLine()) {
                textLine.setLineWidth(frameWidth);
                textLine.setPosition(QPointF(0, 0));
            }
            layout->endLayout();
            laidOut.push_back({std::move(layout), &style});
        }
    }
    return laidOut;
}

// Fills pages top to bottom; a line that does not fit below the last one starts a new page.
QList<QList<PlacedLine>> paginate(const std::vector<LaidOutParagraph> &paragraphs,
                                  const std::function<void()> &checkCancellation)
{
    QList<QList<PlacedLine>> pages{{}};
    double y = 0;
    checkCancellation();
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const QTextLayout &layout = *paragraphs[p].layout;
        for (int l = 0; l < layout.lineCount(); ++l) {
            const double height = layout.lineAt(l).height();
            if (y + height > frameHeight && !pages.last().isEmpty()) {
                checkCancellation();
                pages.append(QList<PlacedLine>());
                y = 0;
            }
            // A single line taller than the whole frame could never be placed.
            if (height > frameHeight)
                throw LessonExportFailure(LessonExportFailure::preparation);
            pages.last().append(PlacedLine{qsizetype(p), l, frameTop + y});
            y += height + (l + 1 < layout.lineCount() ? paragraphs[p].style->lineSpacing : 0);
        }
        y += paragraphs[p].style->spacingAfter;
    }
    return pages;
}

void drawFooter(QPainter &painter, int page, int pageCount)
{
    const QFont font = exportFont(footerSize, false);
    painter.setFont(font);
    painter.setPen(grey(footerGrey));
    painter.drawText(QPointF(frameLeft, footerBaseline), QStringLiteral("Tarvex"));
    const QString number =
        QString::number(page) + QStringLiteral(" / ") + QString::number(pageCount);
    const double width = QFontMetricsF(font, painter.device()).horizontalAdvance(number);
    painter.drawText(QPointF(footerRight - width, footerBaseline), number);
}

} // namespace

QByteArray LessonPDFRenderer::render(const LessonRecord &record, const LessonExportOptions &options,
                                     const LessonExportLabels &labels,
                                     const std::function<void()> &checkCancellation)
{
    const QList<LessonExportParagraph> paragraphs =
        LessonRecordSerializer::paragraphs(record, options, labels);

    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        throw LessonExportFailure(LessonExportFailure::preparation);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(record.title);
    writer.setCreator(QStringLiteral("Tarvex"));

    const std::vector<LaidOutParagraph> laidOut = layOut(paragraphs, &writer, checkCancellation);
    const QList<QList<PlacedLine>> pages = paginate(laidOut, checkCancellation);

    QPainter painter;
    if (!painter.begin(&writer))
        throw LessonExportFailure(LessonExportFailure::preparation);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        checkCancellation();
        if (page > 0 && !writer.newPage())
            throw LessonExportFailure(LessonExportFailure::preparation);
        painter.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white);
        for (const PlacedLine &placed : pages[page]) {
            const LaidOutParagraph &paragraph = laidOut[std::size_t(placed.layout)];
            painter.setPen(grey(paragraph.style->grey));
            paragraph.layout->lineAt(placed.line).draw(&painter, QPointF(frameLeft, placed.top));
        }
        drawFooter(painter, int(page + 1), int(pages.size()));
    }
    if (!painter.end())
        throw LessonExportFailure(LessonExportFailure::preparation);
    buffer.close();
    PdfToUnicodeRepair::preferUnifiedIdeographs(data, QFont(cjkFamily));
    return data;
}

} // namespace tarvex

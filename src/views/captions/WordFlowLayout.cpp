/*
 * Makes one greedy pass over the items, keeping a pen position and the tallest height on the
 * current line, and records a corner for each item before the pen moves past it, so positions
 * match the items index by index.
 */
#include "views/captions/WordFlowLayout.h"

#include <algorithm>

namespace tarvex {

namespace {

bool breaksLine(const WordFlowLayout::Item &item)
{
    return item.token && item.token->text.contains(u'\n');
}

bool isWord(const WordFlowLayout::Item &item)
{
    return item.token && item.token->isWord;
}

bool isSpace(const WordFlowLayout::Item &item)
{
    return item.token && item.token->isSpace();
}

} // namespace

WordFlowLayout::Plan WordFlowLayout::plan(std::optional<double> width, const QList<Item> &items)
{
    Plan plan;
    plan.width = std::max(width.value_or(defaultWidth), 1.0);
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    const auto newLine = [&] {
        y += lineHeight;
        x = 0;
        lineHeight = 0;
    };

    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        if (breaksLine(item)) {
            plan.positions.append(QPointF(x, y));
            lineHeight = std::max(lineHeight, item.size.height());
            newLine();
            continue;
        }
        if (isWord(item)) {
            // The word together with the punctuation glued to it must fit.
            double run = item.size.width();
            for (qsizetype j = i + 1; j < items.size(); ++j) {
                if (isWord(items[j]) || isSpace(items[j]) || breaksLine(items[j]))
                    break;
                run += items[j].size.width();
            }
            // At x 0 a run wider than the line stays and overflows, since a new line would give it
            // no more room. With width 100 and x 80, a word of 15 and a comma of 10 would reach
            // 105, so both wrap.
            if (x > 0 && x + run > plan.width)
                newLine();
        }
        plan.positions.append(QPointF(x, y));
        lineHeight = std::max(lineHeight, item.size.height());
        x += item.size.width();
    }
    plan.height = y + lineHeight;
    return plan;
}

} // namespace tarvex

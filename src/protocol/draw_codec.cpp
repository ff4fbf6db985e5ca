#include "protocol/draw_codec.h"

#include "base/number_text.h"
#include "base/text_split.h"

namespace zorlith {

std::string DrawRowText(const DrawRecord& draw) {
    const std::string separator(kRowFieldSeparator);
    return draw.tag + separator + draw.issue + separator + draw.drawTime + separator +
           draw.numbers + separator + IntToText(draw.seed);
}

std::string DrawRowsText(const DrawHistory& draws) {
    std::string rows;
    for (const DrawRecord& draw : draws) {
        if (!rows.empty()) {
            rows += kRowSeparator;
        }
        rows += DrawRowText(draw);
    }
    return rows;
}

DrawRows SplitDrawRows(std::string_view rowsText) {
    DrawRows rows;
    for (const std::string& line : SplitText(rowsText, kRowSeparator)) {
        rows.push_back(SplitText(line, kRowFieldSeparator));
    }
    return rows;
}

std::string NewestDrawText(const DrawUpdate& update) {
    const std::string separator(kNewestDrawSeparator);
    const DrawRecord& newest = update.newest;
    const DrawRecord& coming = update.coming;
    return newest.tag + separator + newest.issue + separator + newest.drawTime + separator +
           newest.numbers + separator + IntToText(newest.seed) + separator + coming.tag +
           separator + coming.issue + separator + coming.drawTime;
}

std::vector<std::string> SplitNewestDraw(std::string_view text) {
    return SplitText(text, kNewestDrawSeparator);
}

std::optional<DrawUpdate> NewestDrawFromPieces(const std::vector<std::string>& pieces) {
    if (pieces.size() != kNewestDrawPieces) {
        return std::nullopt;
    }
    DrawUpdate update;
    update.newest.tag = pieces[0];
    update.newest.issue = pieces[1];
    update.newest.drawTime = pieces[2];
    update.newest.numbers = pieces[3];
    update.newest.seed = TextToInt(pieces[4]);
    update.coming.tag = pieces[5];
    update.coming.issue = pieces[6];
    update.coming.drawTime = pieces[7];
    return update;
}

} // namespace zorlith

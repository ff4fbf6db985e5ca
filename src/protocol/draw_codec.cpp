#include "protocol/draw_codec.h"

#include "base/local_time.h"
#include "base/number_text.h"
#include "base/text_split.h"

namespace zorlith {

std::string DrawRowText(const DrawRecord& draw) {
    const std::string separator(kRowFieldSeparator);
    return draw.tag + separator + draw.issue + separator + LocalDateTimeText(draw.drawTime) +
           separator + draw.numbers + separator + IntToText(draw.seed);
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

std::string NewestDrawText(const DrawUpdate& update) {
    const std::string separator(kNewestDrawSeparator);
    const DrawRecord& newest = update.newest;
    const DrawRecord& coming = update.coming;
    return newest.tag + separator + newest.issue + separator + LocalDateTimeText(newest.drawTime) +
           separator + newest.numbers + separator + IntToText(newest.seed) + separator +
           coming.tag + separator + coming.issue + separator + LocalDateTimeText(coming.drawTime);
}

std::optional<DrawUpdate> ReadNewestDraw(std::string_view text, std::string& fault) {
    const std::vector<std::string> pieces = SplitText(text, kNewestDrawSeparator);
    if (pieces.size() != kNewestDrawPieces || text.ends_with(kNewestDrawSeparator)) {
        fault = "应为以“| |”分隔的 8 项，实有 " + std::to_string(pieces.size()) + " 项";
        return std::nullopt;
    }
    const auto newest = CheckDraw(pieces[1], pieces[2], pieces[3], fault);
    if (!newest) {
        return std::nullopt;
    }
    const auto coming = ReadIssue(pieces[6]);
    if (!coming || *coming <= newest->issue) {
        fault = "下一期“" + pieces[6].substr(0, kMaxIssueDigits + 2) + "”不在第 " +
                std::to_string(newest->issue) + " 期之后";
        return std::nullopt;
    }
    const auto comingTime = LocalDateTime::read(pieces[7]);
    if (!comingTime) {
        fault = "下一期的开奖时间“" + pieces[7].substr(0, 24) + "”不是有效的“年-月-日 时:分:秒”";
        return std::nullopt;
    }
    DrawUpdate update;
    update.newest = RecordOf(*newest, pieces[0], TextToInt(pieces[4]));
    update.coming.tag = pieces[5];
    update.coming.issue = IntToText(*coming);
    update.coming.drawTime = comingTime;
    return update;
}

} // namespace zorlith

#include "analysis/stake_report.h"

#include "analysis/backtest_report.h"
#include "base/figure_text.h"
#include "base/number_text.h"

#include <array>

namespace zorlith {
namespace {

std::string LadderText(const std::vector<int64_t>& ladder) {
    std::string text;
    for (const int64_t stake : ladder) {
        text += (text.empty() ? "" : ",") + std::to_string(stake);
    }
    return text;
}

} // namespace

nlohmann::ordered_json StakeJson(const StakeSummary& summary) {
    nlohmann::ordered_json json;
    json["plan"] = summary.plan;
    json["mode"] = std::string(summary.mode);
    json["runs"] = summary.runs;
    json["draws"] = summary.draws;
    json["bets"] = summary.bets;
    json["staked"] = summary.staked;
    json["expected_net"] = summary.expectedNet;
    json["final_mean"] = summary.finalMean;
    json["final_p05"] = summary.finalP05;
    json["final_median"] = summary.finalMedian;
    json["final_p95"] = summary.finalP95;
    json["ahead"] = summary.ahead;
    json["ruined"] = summary.ruined;
    json["target_reached"] = summary.targetReached;
    json["largest_stake"] = summary.largestStake;
    json["max_drawdown_median"] = summary.maxDrawdownMedian;
    return json;
}

std::string StakeJsonText(const StakeSummary& summary) {
    return StakeJson(summary).dump() + "\n";
}

std::string StakeCsvText(const StakeSummary& summary) {
    const std::array objects = {StakeJson(summary)};
    return CsvText(objects);
}

std::string StakeExpectationSentence(const StakeSummary& summary, const StakeRules& rules) {
    const std::string ladderClause =
        "倍投只改变一局结束时领先的频率和资金可能跌落的深度，不改变这个期望。";
    if (!rules.odds) {
        return "每一注的期望都是输掉注金的 " + ShortestNumberText(rules.edgePercent) + "%；" +
               ladderClause;
    }
    const std::string odds = ShortestNumberText(*rules.odds);
    std::string sentence =
        "按赔率 " + odds + "，每一注的期望盈亏是注金 ×（" + odds + " × 该注的单期中奖机会 − 1）";
    if (summary.staked > 0.0) {
        sentence += "，这里所下各注的期望合计为总注金的 " +
                    SharePercentText(summary.expectedNet / summary.staked);
    }
    return sentence + "；" + ladderClause;
}

std::string StakeTableText(const StakeSummary& summary, const StakeRules& rules) {
    const bool random = summary.mode == kStakeModeRandom;
    const std::string session = random ? "随机开奖 " + std::to_string(summary.runs) + " 局，每局 " +
                                             std::to_string(summary.draws) + " 期"
                                       : "真实开奖 " + std::to_string(summary.draws) + " 期";
    const std::string payout = rules.odds
                                   ? "固定赔率 " + ShortestNumberText(*rules.odds)
                                   : "每注抽水 " + ShortestNumberText(rules.edgePercent) + "%";
    const std::string perRun = random ? "（每局平均）" : "";
    std::string text;
    const auto line = [&text](const std::string& label, const std::string& value) {
        text += label + "：" + value + "\n";
    };
    line("计划", summary.plan);
    line("开奖", session);
    line("注码", LadderText(rules.ladder));
    line("赔付", payout);
    line("本金", ShortestNumberText(rules.bankroll));
    if (rules.target) {
        line("目标", ShortestNumberText(*rules.target));
    }
    line("下注次数" + perRun, FixedNumberText(summary.bets, random ? 2 : 0));
    line("总注金" + perRun, MoneyText(summary.staked));
    line("期望盈亏" + perRun, MoneyText(summary.expectedNet));
    if (random) {
        line("最终资金", "平均 " + MoneyText(summary.finalMean) + "，5% 分位 " +
                             MoneyText(summary.finalP05) + "，中位 " +
                             MoneyText(summary.finalMedian) + "，95% 分位 " +
                             MoneyText(summary.finalP95));
        line("结束时高于本金", SharePercentText(summary.ahead));
        line("破产", SharePercentText(summary.ruined));
        if (rules.target) {
            line("达到目标", SharePercentText(summary.targetReached));
        }
        line("最大回撤（中位）", MoneyText(summary.maxDrawdownMedian));
    } else {
        line("最终资金", MoneyText(summary.finalMean));
        line("结束时高于本金", summary.ahead > 0.0 ? "是" : "否");
        line("破产", summary.ruined > 0.0 ? "是" : "否");
        if (rules.target) {
            line("达到目标", summary.targetReached > 0.0 ? "是" : "否");
        }
        line("最大回撤", MoneyText(summary.maxDrawdownMedian));
    }
    line("最大单注", std::to_string(summary.largestStake));
    return text + StakeExpectationSentence(summary, rules) + "\n";
}

std::string_view StakeFigureTitle(StakeFigure figure) {
    switch (figure) {
    case StakeFigure::Bets:
        return "下注次数";
    case StakeFigure::Staked:
        return "总注金";
    case StakeFigure::ExpectedNet:
        return "期望盈亏";
    case StakeFigure::FinalMean:
        return "最终资金（平均）";
    case StakeFigure::FinalP05:
        return "最终资金 5% 分位";
    case StakeFigure::FinalMedian:
        return "最终资金中位";
    case StakeFigure::FinalP95:
        return "最终资金 95% 分位";
    case StakeFigure::Ahead:
        return "结束时高于本金";
    case StakeFigure::Ruined:
        return "破产";
    case StakeFigure::TargetReached:
        return "达到目标";
    case StakeFigure::LargestStake:
        return "最大单注";
    case StakeFigure::MaxDrawdown:
        return "最大回撤";
    }
    return {};
}

std::string StakeFigureText(const StakeSummary& summary, StakeFigure figure) {
    const bool random = summary.mode == kStakeModeRandom;
    const auto share = [random](double value) {
        return random ? SharePercentText(value) : std::string(value > 0.0 ? "是" : "否");
    };
    const auto quantile = [random](double value) {
        return random ? MoneyText(value) : std::string("—");
    };
    switch (figure) {
    case StakeFigure::Bets:
        return FixedNumberText(summary.bets, random ? 2 : 0);
    case StakeFigure::Staked:
        return MoneyText(summary.staked);
    case StakeFigure::ExpectedNet:
        return MoneyText(summary.expectedNet);
    case StakeFigure::FinalMean:
        return MoneyText(summary.finalMean);
    case StakeFigure::FinalP05:
        return quantile(summary.finalP05);
    case StakeFigure::FinalMedian:
        return quantile(summary.finalMedian);
    case StakeFigure::FinalP95:
        return quantile(summary.finalP95);
    case StakeFigure::Ahead:
        return share(summary.ahead);
    case StakeFigure::Ruined:
        return share(summary.ruined);
    case StakeFigure::TargetReached:
        return share(summary.targetReached);
    case StakeFigure::LargestStake:
        return std::to_string(summary.largestStake);
    case StakeFigure::MaxDrawdown:
        return MoneyText(summary.maxDrawdownMedian);
    }
    return {};
}

} // namespace zorlith

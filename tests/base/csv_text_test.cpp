#include "base/csv_text.h"
#include "support/row_name.h"

#include <gtest/gtest.h>
#include <string>

namespace zorlith {
namespace {

struct CsvCase {
    const char* name;
    std::string text;
    std::string field;
};

void PrintTo(const CsvCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class CsvFieldTest : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvFieldTest, QuotesOnlyWhatASpreadsheetWouldSplit) {
    EXPECT_EQ(CsvField(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvFieldTest,
                         testing::Values(CsvCase{"Plain", "冠军单双", "冠军单双"},
                                         CsvCase{"Empty", "", ""},
                                         CsvCase{"Comma", "03,10", "\"03,10\""},
                                         CsvCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                                         CsvCase{"LineFeed", "a\nb", "\"a\nb\""},
                                         CsvCase{"CarriageReturn", "a\rb", "\"a\rb\""},
                                         CsvCase{"SpacesStay", " a b ", " a b "}),
                         testing_support::RowName);

TEST(CsvLineTest, JoinsTheFieldsAndEndsTheLine) {
    EXPECT_EQ(CsvLine({"plan", "03,10", ""}), "plan,\"03,10\",\n");
    EXPECT_EQ(CsvLine({}), "\n");
}

} // namespace
} // namespace zorlith

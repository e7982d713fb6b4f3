#include "store/date_text.h"

#include <gtest/gtest.h>
#include <limits>

namespace vantel {
namespace {

TEST(DateText, GeneralFormatWithRegionalSeparator) {
    EXPECT_EQ(FormatDateText(46000.0, QLatin1Char(',')), "46000");  // midnight: no separator
    EXPECT_EQ(FormatDateText(46000.5, QLatin1Char(',')), "46000,5");
    EXPECT_EQ(FormatDateText(46000.5, QLatin1Char('.')), "46000.5");
    const QString longText = FormatDateText(46000.0 + 1.0 / 3.0, QLatin1Char('.'));
    EXPECT_EQ(longText, "46000.3333333333");  // 15 significant digits
}

TEST(DateText, ReadsOnlyUnderTheSeparatorOfTheMoment) {
    EXPECT_DOUBLE_EQ(*ParseDateText("46000,25", QLatin1Char(',')), 46000.25);
    EXPECT_FALSE(ParseDateText("46000,25", QLatin1Char('.')).has_value());
    EXPECT_FALSE(ParseDateText("46000.25", QLatin1Char(',')).has_value());
    EXPECT_DOUBLE_EQ(*ParseDateText("46000", QLatin1Char(',')), 46000.0);
    for (const char* bad : {"", "abc", "1,2,3", "12x", ",", "1e"}) {
        EXPECT_FALSE(ParseDateText(bad, QLatin1Char(',')).has_value()) << bad;
    }
}

TEST(DateText, DayCountMatchesCalendar) {
    const QDateTime noon(QDate(2026, 12, 15), QTime(12, 0, 0));
    const double count = DateTimeToDayCount(noon);
    EXPECT_DOUBLE_EQ(count, 46371.5);
    EXPECT_EQ(DayCountToDateTime(count), noon);
    EXPECT_EQ(DayCountToDateTime(0.0).date(), QDate(1899, 12, 30));
}

TEST(DateText, CountsOutsideTheCalendarAreNoDate) {
    EXPECT_EQ(DayCountToDateTime(-693593.0).date(), QDate(1, 1, 1));
    EXPECT_EQ(DayCountToDateTime(2958465.75), QDateTime(QDate(9999, 12, 31), QTime(18, 0)));
    for (const double count :
         {2958466.0, -693593.5, 1e300, -1e300, 9.3e18, -9.3e18,
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(DayCountToDateTime(count).isValid()) << count;
    }
}

}  // namespace
}  // namespace vantel

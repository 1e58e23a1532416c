// The "notify" cell during a download: when it and the row's "gzflen" are
// plain numbers the cell is a progress bar with the percentage as text;
// anything else is drawn as the ordinary text.
#include "gui_test_support.h"
#include "protocol/device_table.h"
#include "base/column_table.h"
#include "gui/list_table_model.h"
#include "gui/progress_delegate.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <gtest/gtest.h>

namespace durori {
namespace {

struct PercentCase {
  const char* notify;
  const char* length;
  int percent;  // -1: plain text
};

TEST(DownloadPercent, FollowsTheBytesAskedForAgainstTheFileLength) {
  const PercentCase cases[] = {
      {"0", "1000", 0},
      {"420", "1000", 42},
      {"999", "1000", 99},          // rounded down: 100 % only when complete
      {"1000", "1000", 100},
      {"1024", "1000", 100},        // the last block asked past the end
      {"4294967295", "1", 100},     // ten digits still count
      {"12345678901", "100", -1},   // eleven do not
      {"update ok", "1000", -1},    // the phone's acknowledgement
      {"", "1000", -1},
      {"100", "", -1},              // no firmware matched
      {"100", "0", -1},
      {"-5", "1000", -1},
      {" 5", "1000", -1},
      {"5", "1e3", -1},
  };
  for (const PercentCase& c : cases) {
    const std::optional<int> percent = download_percent(c.notify, c.length);
    EXPECT_EQ(percent.value_or(-1), c.percent) << c.notify << " / " << c.length;
  }
  EXPECT_EQ(percent_text(42), "42 %");
}

class ProgressPaint : public ::testing::Test {
 protected:
  ProgressPaint() : model_(devices_.list(), device_list_columns(), {true, kColMac}) {
    view_.setModel(&model_);
    view_.resize(600, 200);
  }

  // The notify cell of a row with these texts, as the delegate paints it.
  QImage paint(const char* notify, const char* length, QAbstractItemDelegate* delegate) {
    devices_.list().clear();
    devices_.list().append_row({});
    devices_.list().set_cell(0, kColNotify, notify);
    devices_.list().set_cell(0, kColGzfLen, length);
    model_.sync();
    QImage image(120, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(&view_);
    option.rect = image.rect();
    option.widget = &view_;
    option.state |= QStyle::State_Enabled;
    delegate->paint(&painter, option, model_.index(0, kColNotify));
    return image;
  }

  DeviceTable devices_;
  ListTableModel model_;
  QTableView view_;
};

TEST_F(ProgressPaint, DrawsABarForNumbersAndTextOtherwise) {
  DownloadProgressDelegate progress(kColGzfLen);
  ListItemDelegate plain;
  EXPECT_EQ(progress.percent_for(model_.index(0, kColNotify)), std::nullopt);

  const QImage empty_bar = paint("0", "1000", &progress);
  const QImage full_bar = paint("1000", "1000", &progress);
  EXPECT_EQ(progress.percent_for(model_.index(0, kColNotify)), 100);
  EXPECT_NE(empty_bar, full_bar);
  EXPECT_NE(full_bar, paint("1000", "1000", &plain));

  // Not numbers: exactly what the ordinary cell looks like.
  EXPECT_EQ(paint("update ok", "1000", &progress), paint("update ok", "1000", &plain));
  EXPECT_EQ(paint("500", "", &progress), paint("500", "", &plain));
}

}  // namespace
}  // namespace durori

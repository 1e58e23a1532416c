// The "notify" cell during a download: when it and the row's "gzflen" are
// plain numbers the cell is a progress bar with the percentage as text; an
// update outcome gets a drawn mark before its text (green tick, red cross);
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

#include <cstdlib>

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

// Pixels of the image whose colour is close to the given one.
int pixels_like(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60;
    }
  }
  return n;
}

TEST_F(ProgressPaint, AnOutcomeGetsItsMarkAndABarNever) {
  DownloadProgressDelegate progress(kColGzfLen);
  ListItemDelegate plain;
  OutcomeMark mark = OutcomeMark::None;
  progress.set_outcome_marks([&](const QModelIndex&) { return mark; });
  const QColor green(0, 128, 0);
  const QColor red(192, 0, 0);

  mark = OutcomeMark::Success;
  const QImage updated = paint("updated to 2.2.0", "1000", &progress);
  EXPECT_GT(pixels_like(updated, green), 10);
  EXPECT_EQ(pixels_like(updated, red), 0);
  EXPECT_NE(updated, paint("updated to 2.2.0", "1000", &plain));
  mark = OutcomeMark::Failure;
  const QImage failed = paint("stalled at 45 %", "1000", &progress);
  EXPECT_GT(pixels_like(failed, red), 10);
  EXPECT_EQ(pixels_like(failed, green), 0);
  // Not colour alone: the two symbols differ in shape too.
  QImage tick(20, 20, QImage::Format_ARGB32), cross(20, 20, QImage::Format_ARGB32);
  tick.fill(Qt::white);
  cross.fill(Qt::white);
  {
    QPainter p(&tick);
    draw_outcome_mark(&p, tick.rect(), OutcomeMark::Success);
  }
  {
    QPainter p(&cross);
    draw_outcome_mark(&p, cross.rect(), OutcomeMark::Failure);
  }
  EXPECT_NE(tick.convertToFormat(QImage::Format_Mono), cross.convertToFormat(QImage::Format_Mono));

  // A cell that draws a bar never gets a mark.
  DownloadProgressDelegate bar_only(kColGzfLen);
  EXPECT_EQ(paint("1000", "1000", &progress), paint("1000", "1000", &bar_only));
  EXPECT_EQ(progress.mark_for(model_.index(0, kColNotify)), OutcomeMark::None);
  mark = OutcomeMark::None;
  EXPECT_EQ(paint("update ok", "1000", &progress), paint("update ok", "1000", &plain));
}

}  // namespace
}  // namespace durori

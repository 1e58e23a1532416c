// The status bar at the bottom of the main window, divided into four parts
// by fixed right edges (the main window sets 120, 240, 320 and its client
// width): the clock, the local address, "Total:%d" and the model tally. Each
// part is drawn as a sunken box with its text clipped to it; the size grip
// sits in the right-hand corner. GUI thread only.
#pragma once

#include <QStatusBar>

#include <array>

namespace durori {

class PartStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPartCount = 4;

  explicit PartStatusBar(QWidget* parent = nullptr);

  // Right edges in pixels from the bar's left edge, one per part.
  void set_part_edges(const std::array<int, kPartCount>& edges);
  const std::array<int, kPartCount>& part_edges() const { return edges_; }
  // Where a part lies within the bar.
  QRect part_rect(int part) const;

  void set_part_text(int part, const QString& text);
  QString part_text(int part) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<int, kPartCount> edges_{};
  std::array<QString, kPartCount> texts_;
};

}  // namespace durori

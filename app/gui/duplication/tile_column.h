// A column in the middle of a page, half the page wide: for a form, or for
// large buttons ("tiles") one under the other.
#pragma once

#include <QList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

class TileColumn : public QWidget {
  public:
    explicit TileColumn(QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    // A tile at the end of the column; `text` may break its line with "\r\n".
    QPushButton* addTile(const QString& text);
    const QList<QPushButton*>& tiles() const { return tiles_; }

  private:
    QVBoxLayout* column_;
    QList<QPushButton*> tiles_;
};

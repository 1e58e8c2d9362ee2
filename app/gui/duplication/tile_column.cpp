/*
 * Lays out a centred column that callers fill through column() or addTile; tiles added the second
 * way are also kept in tiles_, in the order shown.
 */
#include "gui/duplication/tile_column.h"

#include "gui/widgets/display_text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTileHeight = 90;
constexpr int kTileFontPixels = 18;

}  // namespace

TileColumn::TileColumn(QWidget* parent) : QWidget(parent) {
    // Stretch 1 : 2 : 1 keeps the column at half the width.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    column_ = new QVBoxLayout;
    column_->setSpacing(14);
    row->addLayout(column_, 2);
    row->addStretch(1);
}

QPushButton* TileColumn::addTile(const QString& text) {
    auto* tile = new QPushButton(displayText(text), this);
    tile->setMinimumHeight(kTileHeight);
    // The width fills the column, while the fixed policy stops spare page height from stretching
    // the tile beyond its size hint or the minimum.
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = tile->font();
    font.setPixelSize(kTileFontPixels);
    font.setWeight(QFont::Medium);
    tile->setFont(font);
    column_->addWidget(tile);
    tiles_.append(tile);
    return tile;
}

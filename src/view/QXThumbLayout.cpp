/*
 * Integer arithmetic for thumbnail sizes. thumbRowHeight and thumbColumnWidth turn the slider
 * position into row and column sizes, and fitThumbnail sizes a picture inside its cell.
 * thumbKeepLimit and shrinkToLimit give the largest size worth keeping. thumbOutgrown joins the
 * two halves by comparing a kept size with what the current display size would keep. Products are
 * computed in int64_t, so int32_t inputs cannot overflow them.
 */
#include "view/QXThumbLayout.h"

#include <algorithm>

namespace quenrix {

namespace {

// Row heights beyond this are settings typed in error; they are cut here so that the
// arithmetic below cannot overflow and the list stays usable.
constexpr int64_t kRowHeightLimit = 32767;

}  // namespace

int32_t thumbRowHeight(bool show, int32_t position, int32_t dispSize) {
    if (!show) return -1;
    // E.g. position 10 with dispSize 100 gives 50. Position 1 with dispSize 100 gives 5, which is
    // raised to 40.
    const int64_t height = int64_t(position) * int64_t(dispSize) / 20;
    return int32_t(std::clamp<int64_t>(height, kThumbMinRowHeight, kRowHeightLimit));
}

int32_t thumbColumnWidth(int32_t rowHeight) {
    // A fixed row height adds 48 pixels of width. A row height of -1 (no fixed height), or 0,
    // gives the plain width of 64.
    return rowHeight > 0 ? rowHeight + 48 : kThumbPlainColumnWidth;
}

QXThumbSize fitThumbnail(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight,
                         int32_t margin, bool zoomIn) {
    // The margin is taken off both sides. A cell no larger than twice the margin leaves nothing to
    // draw and gives {0, 0}.
    const int64_t cw = int64_t(cellWidth) - 2 * int64_t(margin);
    const int64_t ch = int64_t(cellHeight) - 2 * int64_t(margin);
    if (width <= 0 || height <= 0 || cw <= 0 || ch <= 0) return {};
    int64_t w = width;
    int64_t h = height;
    // The picture is shrunk to the width first, then to the height, each time keeping the ratio.
    // E.g. 400×300 into 200×200 becomes 200×150, which already fits the height.
    if (w > cw) {
        h = h * cw / w;
        w = cw;
    }
    if (h > ch) {
        w = w * ch / h;
        h = ch;
    }
    // The factor is the smaller of the two relative rooms, so the enlarged picture touches one
    // side. E.g. 50×25 in 200×200: the factors are 3 and 7, 3 is used, and the result is 200×100.
    if (zoomIn && w < cw && h < ch && w > 0 && h > 0) {
        const double factor = std::min(double(cw - w) / double(w), double(ch - h) / double(h));
        w += int64_t(double(w) * factor);
        h += int64_t(double(h) * factor);
    }
    // A sliver of a panorama still gets one line.
    return {int32_t(std::max<int64_t>(w, 1)), int32_t(std::max<int64_t>(h, 1))};
}

QXThumbSize thumbKeepLimit(int32_t dispSize) {
    // Uses the row the slider's maximum gives. E.g. dispSize 100: row 40×100/20 = 200, column 248,
    // limit 496×400, each side capped at 2048.
    const int64_t row = thumbRowHeight(true, kThumbSliderMax, dispSize);
    const int64_t column = thumbColumnWidth(int32_t(row));
    return {int32_t(std::min<int64_t>(2 * column, kThumbKeepSideLimit)),
            int32_t(std::min<int64_t>(2 * row, kThumbKeepSideLimit))};
}

QXThumbSize shrinkToLimit(int32_t width, int32_t height, QXThumbSize limit) {
    if (width <= 0 || height <= 0 || limit.width <= 0 || limit.height <= 0) return {};
    if (width <= limit.width && height <= limit.height) return {width, height};
    int64_t w = width;
    int64_t h = height;
    // The side that overshoots more decides the factor.
    if (w * limit.height >= h * limit.width) {
        h = h * limit.width / w;
        w = limit.width;
    } else {
        w = w * limit.height / h;
        h = limit.height;
    }
    return {int32_t(std::max<int64_t>(w, 1)), int32_t(std::max<int64_t>(h, 1))};
}

bool thumbOutgrown(QXThumbSize kept, int32_t sourceWidth, int32_t sourceHeight, int32_t dispSize) {
    // Only growth counts. A kept picture at least as large on both sides as the new limit would
    // keep is reused, even when the limit has shrunk.
    const QXThumbSize wanted = shrinkToLimit(sourceWidth, sourceHeight, thumbKeepLimit(dispSize));
    return wanted.width > kept.width || wanted.height > kept.height;
}

}  // namespace quenrix

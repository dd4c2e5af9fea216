// Draws the station's picture files into one folder: the toolbar buttons in their four looks
// (name.gif, name_c.gif pressed, name_f.gif hover, name_d.gif disabled), the bar backgrounds, the
// eMap camera icon and the viewer's idle pictures.
#include "apps/station/res/picture_list.h"

#include <FreeImage.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

// In the order of kButtonLookSuffixes.
struct Look {
    QColor top, bottom, ink;
    int shift; // the glyph moves down and right when pressed
};

constexpr int kLookCount = static_cast<int>(std::size(kButtonLookSuffixes));
const Look kLooks[kLookCount] = {
    {QColor(0x3a, 0x4e, 0x66), QColor(0x1f, 0x2b, 0x3a), QColor(0xe8, 0xee, 0xf4), 0},
    {QColor(0x12, 0x1a, 0x24), QColor(0x26, 0x36, 0x48), QColor(0x8f, 0xd0, 0xff), 1},
    {QColor(0x52, 0x74, 0x98), QColor(0x2c, 0x40, 0x56), QColor(0xff, 0xff, 0xff), 0},
    {QColor(0x3a, 0x3a, 0x3a), QColor(0x2a, 0x2a, 0x2a), QColor(0x78, 0x78, 0x78), 0},
};

bool saveGif(const QImage& picture, const QString& path)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    FIBITMAP* full = FreeImage_ConvertFromRawBits(const_cast<uchar*>(rgb.constBits()), rgb.width(),
                                                  rgb.height(), rgb.bytesPerLine(), 32, FI_RGBA_RED_MASK,
                                                  FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
    FIBITMAP* bgr = full ? FreeImage_ConvertTo24Bits(full) : nullptr;
    FIBITMAP* indexed = bgr ? FreeImage_ColorQuantize(bgr, FIQ_WUQUANT) : nullptr;
    const bool saved = indexed && FreeImage_Save(FIF_GIF, indexed, path.toUtf8().constData(), 0);
    for (FIBITMAP* bitmap : {full, bgr, indexed}) {
        if (bitmap)
            FreeImage_Unload(bitmap);
    }
    return saved;
}

void fillBackground(QPainter& painter, const QRect& area, const Look& look)
{
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, look.top);
    gradient.setColorAt(1, look.bottom);
    painter.fillRect(area, gradient);
    painter.setPen(look.top.lighter(140));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void drawArrow(QPainter& painter, const QRectF& box, double angleDegrees)
{
    painter.save();
    painter.translate(box.center());
    painter.rotate(angleDegrees);
    const double r = std::min(box.width(), box.height()) * 0.38;
    QPainterPath arrow;
    arrow.moveTo(r, 0);
    arrow.lineTo(-r * 0.4, -r * 0.8);
    arrow.lineTo(-r * 0.4, r * 0.8);
    arrow.closeSubpath();
    painter.fillPath(arrow, painter.pen().color());
    painter.restore();
}

void drawLayout(QPainter& painter, const QRectF& box, int viewers)
{
    struct Cell {
        int column, row, span;
    };
    int grid = 1;
    std::vector<Cell> cells;
    switch (viewers) {
    case 6:
        grid = 3;
        cells = {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}};
        break;
    case 13:
        grid = 4;
        cells = {{1, 1, 2}};
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                if (!((row == 1 || row == 2) && (column == 1 || column == 2)))
                    cells.push_back({column, row, 1});
            }
        }
        break;
    default:
        grid = static_cast<int>(std::lround(std::sqrt(viewers)));
        for (int row = 0; row < grid; ++row) {
            for (int column = 0; column < grid; ++column)
                cells.push_back({column, row, 1});
        }
    }
    const double side = std::min(box.width(), box.height()) * 0.8;
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const double step = side / grid;
    painter.setBrush(Qt::NoBrush);
    for (const Cell& cell : cells)
        painter.drawRect(QRectF(square.x() + cell.column * step, square.y() + cell.row * step,
                                cell.span * step, cell.span * step));
}

void drawSpeaker(QPainter& painter, const QRectF& box, bool on)
{
    const double u = std::min(box.width(), box.height()) / 10;
    const QPointF c = box.center();
    QPainterPath body;
    body.moveTo(c + QPointF(-4 * u, -1.5 * u));
    body.lineTo(c + QPointF(-2 * u, -1.5 * u));
    body.lineTo(c + QPointF(0.5 * u, -4 * u));
    body.lineTo(c + QPointF(0.5 * u, 4 * u));
    body.lineTo(c + QPointF(-2 * u, 1.5 * u));
    body.lineTo(c + QPointF(-4 * u, 1.5 * u));
    body.closeSubpath();
    painter.fillPath(body, painter.pen().color());
    if (on) {
        painter.drawArc(QRectF(c.x() - 1.5 * u, c.y() - 2 * u, 4 * u, 4 * u), -50 * 16, 100 * 16);
        painter.drawArc(QRectF(c.x() - 1.5 * u, c.y() - 3.5 * u, 7 * u, 7 * u), -50 * 16, 100 * 16);
    } else {
        painter.drawLine(c + QPointF(2 * u, -2 * u), c + QPointF(5 * u, 2 * u));
        painter.drawLine(c + QPointF(2 * u, 2 * u), c + QPointF(5 * u, -2 * u));
    }
}

void drawGlyph(QPainter& painter, const QRectF& box, const ButtonPicture& button, int lookIndex)
{
    const double u = std::min(box.width(), box.height()) / 10;
    const QPointF c = box.center();
    const QColor ink = painter.pen().color();
    switch (button.glyph) {
    case Glyph::Exit:
        painter.drawArc(QRectF(c.x() - 3.5 * u, c.y() - 3 * u, 7 * u, 7 * u), 120 * 16, 300 * 16);
        painter.drawLine(c + QPointF(0, -4 * u), c + QPointF(0, 0.5 * u));
        break;
    case Glyph::Play:
        drawArrow(painter, box, 0);
        break;
    case Glyph::Record:
        painter.setBrush(QColor(0xe0, 0x30, 0x30));
        painter.drawEllipse(c, 3 * u, 3 * u);
        break;
    case Glyph::Snapshot:
        painter.drawRoundedRect(QRectF(c.x() - 4 * u, c.y() - 2.5 * u, 8 * u, 6 * u), u, u);
        painter.drawEllipse(c + QPointF(0, 0.5 * u), 1.8 * u, 1.8 * u);
        painter.drawRect(QRectF(c.x() - 1.5 * u, c.y() - 3.5 * u, 3 * u, u));
        break;
    case Glyph::Rotate:
        painter.drawArc(QRectF(c.x() - 3 * u, c.y() - 3 * u, 6 * u, 6 * u), 30 * 16, 300 * 16);
        drawArrow(painter, QRectF(c.x() + 0.5 * u, c.y() - 4.5 * u, 3 * u, 3 * u), 200);
        break;
    case Glyph::FullScreen:
        painter.drawRect(QRectF(c.x() - 4 * u, c.y() - 3 * u, 8 * u, 6 * u));
        for (double dx : {-1.0, 1.0}) {
            for (double dy : {-1.0, 1.0}) {
                const QPointF corner = c + QPointF(dx * 4 * u, dy * 3 * u);
                painter.drawLine(corner, corner - QPointF(dx * 1.5 * u, 0));
                painter.drawLine(corner, corner - QPointF(0, dy * 1.5 * u));
            }
        }
        break;
    case Glyph::Lock:
        painter.drawRect(QRectF(c.x() - 3 * u, c.y() - 0.5 * u, 6 * u, 4.5 * u));
        painter.drawArc(QRectF(c.x() - 2 * u, c.y() - 4 * u, 4 * u, 6 * u), 0, 180 * 16);
        break;
    case Glyph::Web:
        painter.drawEllipse(c, 3.5 * u, 3.5 * u);
        painter.drawEllipse(c, 1.5 * u, 3.5 * u);
        painter.drawLine(c - QPointF(3.5 * u, 0), c + QPointF(3.5 * u, 0));
        break;
    case Glyph::Config:
        painter.drawEllipse(c, 2 * u, 2 * u);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            painter.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 2.5 * u,
                             c + QPointF(std::cos(a), std::sin(a)) * 4 * u);
        }
        break;
    case Glyph::Map:
        painter.drawPolygon(QPolygonF({c + QPointF(-4 * u, -3 * u), c + QPointF(-1.3 * u, -4 * u),
                                       c + QPointF(1.3 * u, -3 * u), c + QPointF(4 * u, -4 * u),
                                       c + QPointF(4 * u, 3 * u), c + QPointF(1.3 * u, 4 * u),
                                       c + QPointF(-1.3 * u, 3 * u), c + QPointF(-4 * u, 4 * u)}));
        painter.drawEllipse(c, u, u);
        break;
    case Glyph::Log:
        painter.drawRect(QRectF(c.x() - 3 * u, c.y() - 4 * u, 6 * u, 8 * u));
        for (int i = 0; i < 3; ++i)
            painter.drawLine(c + QPointF(-2 * u, (i * 2 - 2) * u), c + QPointF(2 * u, (i * 2 - 2) * u));
        break;
    case Glyph::Arrow:
        drawArrow(painter, box, button.number);
        break;
    case Glyph::Home:
        painter.drawPolygon(QPolygonF(
            {c + QPointF(-3 * u, 0), c + QPointF(0, -3.5 * u), c + QPointF(3 * u, 0), c + QPointF(2 * u, 0),
             c + QPointF(2 * u, 3 * u), c + QPointF(-2 * u, 3 * u), c + QPointF(-2 * u, 0)}));
        break;
    case Glyph::ZoomIn:
    case Glyph::ZoomOut:
        painter.drawEllipse(c - QPointF(u, u), 2.5 * u, 2.5 * u);
        painter.drawLine(c + QPointF(0.8 * u, 0.8 * u), c + QPointF(3.5 * u, 3.5 * u));
        painter.drawLine(c - QPointF(2.3 * u, u), c - QPointF(-0.3 * u, u));
        if (button.glyph == Glyph::ZoomIn)
            painter.drawLine(c - QPointF(u, 2.3 * u), c - QPointF(u, -0.3 * u));
        break;
    case Glyph::Speaker:
        // The toggle shows its on picture in the pressed slot.
        drawSpeaker(painter, box, lookIndex == 1);
        break;
    case Glyph::Minimise:
        painter.drawLine(c + QPointF(-3 * u, 2.5 * u), c + QPointF(3 * u, 2.5 * u));
        break;
    case Glyph::Info:
        painter.drawEllipse(c + QPointF(0, -2.8 * u), 0.6 * u, 0.6 * u);
        painter.drawLine(c + QPointF(0, -u), c + QPointF(0, 3.5 * u));
        break;
    case Glyph::Layout:
        drawLayout(painter, box, button.number);
        break;
    case Glyph::Number: {
        QFont font = painter.font();
        font.setPixelSize(static_cast<int>(box.height() * 0.45));
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QString::number(button.number));
        break;
    }
    }
    painter.setPen(ink);
}

QImage buttonPicture(const ButtonPicture& button, int lookIndex)
{
    const Look& look = kLooks[lookIndex];
    QImage picture(button.width, button.height, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    fillBackground(painter, picture.rect(), look);
    painter.setPen(QPen(look.ink, std::max(1.0, std::min(button.width, button.height) / 18.0), Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    QRectF glyphBox(0, 0, button.width, button.height);
    if (button.label) {
        constexpr int kLabelHeight = 16;
        glyphBox = QRectF(0, 2, button.width, button.height - kLabelHeight - 2);
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(
            QRectF(look.shift, button.height - kLabelHeight - 2 + look.shift, button.width, kLabelHeight),
            Qt::AlignCenter, QString::fromLatin1(button.label));
    }
    drawGlyph(painter, glyphBox.translated(look.shift, look.shift), button, lookIndex);
    return picture;
}

QImage barPicture(const BarPicture& bar)
{
    QImage picture(bar.width, bar.height, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, bar.vertical ? bar.width : 0, bar.vertical ? 0 : bar.height);
    gradient.setColorAt(0, QColor(0x2a, 0x3a, 0x4e));
    gradient.setColorAt(1, QColor(0x10, 0x18, 0x22));
    painter.fillRect(picture.rect(), gradient);
    if (bar.title) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setPixelSize(20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0xe8, 0xee, 0xf4));
        painter.drawText(picture.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromLatin1(bar.title));
    }
    return picture;
}

QImage cameraIcon()
{
    QImage picture(kCameraIconWidth, kCameraIconHeight, QImage::Format_RGB32);
    picture.fill(QColor(0xff, 0xff, 0xff));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x30, 0x40), 1));
    painter.setBrush(QColor(0xff, 0xd8, 0x60));
    painter.drawRoundedRect(QRectF(0.5, 0.5, picture.width() - 1, picture.height() - 1), 3, 3);
    painter.setBrush(QColor(0x20, 0x30, 0x40));
    painter.drawEllipse(QPointF(5, picture.height() / 2.0), 3, 3);
    return picture;
}

QImage idlePicture(const char* text)
{
    QImage picture(kIdlePictureWidth, kIdlePictureHeight, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(QColor(0xc0, 0xc0, 0xc0));
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::fromLatin1(text));
    return picture;
}

bool report(bool saved, const QString& path)
{
    if (!saved)
        std::fprintf(stderr, "picture_generator: cannot write %s\n", path.toUtf8().constData());
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_generator <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "picture_generator: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const ButtonPicture& button : buttonPictures()) {
        for (int look = 0; look < kLookCount; ++look) {
            const QString path =
                folder.filePath(QString::fromStdString(button.name) + kButtonLookSuffixes[look] + ".gif");
            ok = report(saveGif(buttonPicture(button, look), path), path) && ok;
        }
    }
    for (const BarPicture& bar : barPictures()) {
        const QString path = folder.filePath(QString::fromLatin1(bar.name) + ".gif");
        ok = report(saveGif(barPicture(bar), path), path) && ok;
    }
    const QString cam = folder.filePath(kCameraIconFile);
    ok = report(saveGif(cameraIcon(), cam), cam) && ok;
    const QString background = folder.filePath(kBackgroundFile);
    ok = report(idlePicture("No Video").save(background, "BMP"), background) && ok;
    const QString connecting = folder.filePath(kConnectingFile);
    ok = report(idlePicture("Connecting...").save(connecting, "BMP"), connecting) && ok;
    return ok ? 0 : 1;
}

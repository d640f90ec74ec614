#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Turns an icon file's content (PNG, XPM, or SVG drawn with QSvgRenderer)
// into the PNG the program shows: at most 64x64, aspect ratio kept. A PNG
// that already fits is kept byte for byte once it decodes.
class IconImage final
{
public:
    static constexpr int maxSide = 64;
    // Larger pictures are refused rather than decoded: no icon needs them.
    static constexpr int maxSourceSide = 4096;

    // The PNG bytes, or empty when the content is not a picture of a
    // supported kind. fileName only tells an SVG drawing from a picture.
    static QByteArray normalised(const QByteArray &content, const QString &fileName);

private:
    static QImage decodedPicture(const QByteArray &content, QByteArray &format);
    static QImage renderedDrawing(const QByteArray &content);
    static QByteArray png(const QImage &image);
};

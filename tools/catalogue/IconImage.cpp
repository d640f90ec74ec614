#include "IconImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Larger files are encoded again even when they fit: they carry more than
// a picture (text chunks, colour profiles).
constexpr int maxKeptBytes = 64 * 1024;

QByteArray signatureFormat(const QByteArray &content)
{
    if (content.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (content.startsWith("/* XPM */"))
        return QByteArrayLiteral("xpm");
    return QByteArray();
}

bool fits(const QImage &image)
{
    return image.width() <= IconImage::maxSide && image.height() <= IconImage::maxSide;
}

} // namespace

QByteArray IconImage::normalised(const QByteArray &content, const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".svg")) || fileName.endsWith(QLatin1String(".svgz")))
        return png(renderedDrawing(content));
    QByteArray format;
    const QImage image = decodedPicture(content, format);
    if (image.isNull())
        return QByteArray();
    // A PNG that already fits is kept as it is: decoding it showed it whole,
    // and encoding it again would cost more than the rest of the work.
    if (format == "png" && fits(image) && content.size() <= maxKeptBytes)
        return content;
    return png(fits(image) ? image : image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QImage IconImage::decodedPicture(const QByteArray &content, QByteArray &format)
{
    // Only the formats Qt decodes itself, told by their signatures: no image
    // plug-in installed on the machine gets to read the file (an SVG under
    // a .png name is refused), and no plug-in is asked to guess.
    format = signatureFormat(content);
    if (format.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSourceSide || size.height() > maxSourceSide))
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.width() > maxSourceSide || image.height() > maxSourceSide)
        return QImage();
    return image;
}

QImage IconImage::renderedDrawing(const QByteArray &content)
{
    QSvgRenderer renderer(content);
    if (!renderer.isValid())
        return QImage();
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSize(maxSide, maxSide);
    // A drawing is drawn at the size shown, whatever size it names.
    size.scale(maxSide, maxSide, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

QByteArray IconImage::png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull())
        return QByteArray();
    // Pixels only: texts a decoded PNG carried would otherwise be written again.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QImage pixels(argb.constBits(), argb.width(), argb.height(), argb.bytesPerLine(), argb.format());
    if (!pixels.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

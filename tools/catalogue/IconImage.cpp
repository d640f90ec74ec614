#include "IconImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

QByteArray IconImage::normalised(const QByteArray &content, const QString &fileName)
{
    const bool drawing = fileName.endsWith(QLatin1String(".svg")) || fileName.endsWith(QLatin1String(".svgz"));
    QImage image = drawing ? renderedDrawing(content) : decodedPicture(content);
    if (image.isNull())
        return QByteArray();
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return png(image.convertToFormat(QImage::Format_ARGB32));
}

QImage IconImage::decodedPicture(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the formats Qt decodes itself: an image plug-in installed on the
    // machine (or an SVG under a .png name) does not get to read the file.
    const QByteArray format = reader.format();
    if (format != "png" && format != "xpm")
        return QImage();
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
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

/*!
    BrandImage is the decorative picture at the chat window's left edge: the product's name in large
    orange-brown letters with a soft shadow, one letter under the other, on a transparent ground.

    The picture is drawn in code for the widget's size and kept until the size changes.
*/
class BrandImage : public QWidget {
    Q_OBJECT
public:
    explicit BrandImage(QWidget* parent = nullptr);

    /*! The name the picture shows, read from top to bottom. */
    static QString productName();

    /*! Draws the picture at \a size (device-independent pixels) for a screen of \a devicePixelRatio. */
    static QImage render(QSize size, qreal devicePixelRatio = 1.0);

    /*! The application's icon, \a pixels square: the picture's first letter, drawn as the picture draws it,
        on a plate with rounded corners. */
    static QImage renderIcon(int pixels);

    QSize sizeHint() const override { return {39, 255}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};

#include "dialogs/search_animation.h"

#include <QPainter>
#include <QtMath>

namespace vantel {
namespace {

constexpr int kDots = 8;
constexpr int kFrameMs = 100;

}  // namespace

TSearchAnimation::TSearchAnimation(QWidget* parent) : QWidget(parent) {
    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kDots;
        update();
    });
}

void TSearchAnimation::Start() {
    frames_.start();
}

void TSearchAnimation::Stop() {
    frames_.stop();
}

void TSearchAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = qMin(width(), height()) / 2.0 - 6;
    for (int i = 0; i < kDots; ++i) {
        const qreal angle = 2 * M_PI * i / kDots;
        // The dot at the current frame is darkest, the ones behind it fade out.
        const int age = (frame_ - i + kDots) % kDots;
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(1.0 - 0.11 * age);
        painter.setBrush(colour);
        painter.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), 3.5, 3.5);
    }
}

}  // namespace vantel

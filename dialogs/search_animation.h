#pragma once

#include <QTimer>
#include <QWidget>

namespace vantel {

// Shows that the dialog is looking for a card: a ring of dots turning while it runs, the ring
// standing still when stopped. Running and being visible are separate, as for an animation
// control: a hidden animation can run and a visible one can stand.
class TSearchAnimation final : public QWidget {
    Q_OBJECT

public:
    explicit TSearchAnimation(QWidget* parent = nullptr);

    void Start();
    void Stop();
    bool Running() const { return frames_.isActive(); }

    QSize sizeHint() const override { return {80, 50}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer frames_;
    int frame_ = 0;
};

}  // namespace vantel

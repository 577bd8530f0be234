#pragma once
// The texts a widget draws, as its painter hands them on: the widget renders into a device whose paint
// engine keeps each text item and where it went, in the widget's coordinates. What a style cuts or
// elides on its way to the screen is cut here too, so this is what a user sees written.

#include <QModelIndex>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTransform>
#include <QVector>
#include <QWidget>

class PaintedTexts : public QPaintDevice
{
public:
    struct Text
    {
        QString text;
        QPointF at; // the start of its baseline
    };

    // What `widget` draws (not its children) at its present size.
    static QVector<Text> of(QWidget* widget)
    {
        PaintedTexts device(widget->size());
        widget->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return device.engine.texts;
    }

    // What each row of `table` shows in `column`, as the table draws it; empty for a row it does not
    // draw (out of view).
    static QStringList inColumn(QTableView* table, int column)
    {
        QStringList shown;
        const int rows = table->model() != nullptr ? table->model()->rowCount() : 0;
        for (int r = 0; r < rows; ++r)
            shown << QString();
        for (const Text& drawn : of(table->viewport())) {
            // Just above the start of its baseline, inside its cell.
            const QModelIndex cell = table->indexAt((drawn.at + QPointF(1, -2)).toPoint());
            if (cell.isValid() && cell.column() == column && cell.row() < rows)
                shown[cell.row()] += drawn.text;
        }
        return shown;
    }

    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return size.width() * 254 / 960;
        case PdmHeightMM:
            return size.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        QVector<Text> texts;

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            texts << Text{item.text(), painter()->transform().map(p)};
        }
        Type type() const override { return User; }
    };

    explicit PaintedTexts(const QSize& size)
        : size(size)
    {
    }

    QSize size;
    mutable Engine engine;
};

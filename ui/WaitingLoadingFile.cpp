#include "ui/WaitingLoadingFile.h"
#include "ui_WaitingLoadingFile.h"

#include "engine/MediaInfo.h"

#include <QCloseEvent>
#include <QMovie>
#include <QThreadPool>
#include <QTimer>

#include <iostream>
#include <memory>

WaitingLoadingFile::WaitingLoadingFile(QWidget* parent, const std::string& file)
    : QDialog(parent)
    , ui(new Ui::WaitingLoadingFile)
    , movie(nullptr)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground);

    movie = new QMovie(QStringLiteral("icon/loading.gif"));
    ui->label_gif->setMovie(movie);
    ui->label_gif->setScaledContents(false);
    ui->label_gif->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->label_gif->setStyleSheet(QStringLiteral("QLabel {background-color:transparent;}"));
    movie->start();

    // Emitted on the pool thread, delivered on the dialog's thread.
    connect(this, &WaitingLoadingFile::signal_close_waiting_window, this,
            &WaitingLoadingFile::slot_close_waiting_window);

    auto done = std::make_shared<std::promise<void>>();
    task = done->get_future();
    const std::string path = file;
    QThreadPool::globalInstance()->start([this, path, done]() {
        do_thread(path);
        done->set_value();
    });
}

WaitingLoadingFile::~WaitingLoadingFile()
{
    // The task signals this object: it must have finished before the object goes.
    if (task.valid())
        task.wait();
    movie->stop();
    delete movie;
    delete ui;
}

void WaitingLoadingFile::do_thread(std::string file)
{
    std::cout << "do_thread begin:" << file << std::endl;
    try {
        MediaInfo::GetMediaInfo(file);
    } catch (...) {
        // Whatever went wrong, the dialog must close: it is modal, frameless and ignores Escape.
        std::cout << "do_thread, the probe failed:" << file << std::endl;
    }
    taskDone = true;
    emit signal_close_waiting_window(QString::fromStdString(file));
    std::cout << "do_thread end:" << file << std::endl;
}

void WaitingLoadingFile::slot_close_waiting_window(QString)
{
    closeRequested = true;
    if (isVisible())
        done(QDialog::Accepted);
}

void WaitingLoadingFile::reject()
{
    // Escape (and the close request, which Qt turns into reject) must not end the wait early.
    if (closeRequested)
        QDialog::reject();
}

void WaitingLoadingFile::closeEvent(QCloseEvent* event)
{
    if (!closeRequested) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WaitingLoadingFile::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The probe may have finished before exec() showed the dialog.
    if (closeRequested)
        QTimer::singleShot(0, this, [this]() { done(QDialog::Accepted); });
}

#pragma once
// Decodes an avatar in the decoder program beside the executable (bin/avatar-decoder, avatardecoder/AvatarReply.h)
// while the window goes on: the picture, at most of the size asked for, comes with `decoded` when it
// is ready. The decoder's processor time and memory are bounded by its own limits, its wait by
// AvatarReply::kWaitMs and its answer by the size asked for; past any bound it is ended, and
// `decoded` brings no picture and the reason. A decode under way ends when another starts, when it is
// cancelled, and when this object goes. The decoder is started as every program this one starts is
// (Util::ChildProcess: default signal actions, an empty signal mask, and bound to this program's life
// from the fork on, before Qt's start can wait for anything) and is told this program's process id, so that it never outlives this program,
// even one killed while the decoder starts. GUI thread only: the death signal comes when the thread
// that started the decoder ends, and the window's thread ends only with the program.

#include "avatardecoder/AvatarReply.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class QProcess;
class QTimer;

class AvatarDecoder : public QObject
{
    Q_OBJECT
public:
    explicit AvatarDecoder(QObject* parent = nullptr, const QString& program = DefaultProgram(),
                           int waitMs = AvatarReply::kWaitMs);
    ~AvatarDecoder() override;

    // bin/avatar-decoder in the executable's folder.
    static QString DefaultProgram();

    // Decodes `path` for a picture of at most `asked` pixels (each way 1 to AvatarReply::kMaxSide).
    void start(const QString& path, const QSize& asked);
    // Ends the decode under way; it brings no `decoded`.
    void cancel();
    bool busy() const { return process != nullptr; }

signals:
    // Once for each decode that is not cancelled: the picture, or a null image and why there is none.
    void decoded(const QImage& picture, const QString& refusal);

private:
    void readAnswer();
    void ended();
    void fail(const QString& why);
    void finish(const QImage& picture, const QString& refusal);

    QString program;
    int waitMs;
    QProcess* process = nullptr;
    QTimer* clock = nullptr;
    QSize asked;
    QByteArray answer;
};

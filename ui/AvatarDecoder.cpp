#include "ui/AvatarDecoder.h"

#include "Util/ChildProcess.h"
#include "Util/OSUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

AvatarDecoder::AvatarDecoder(QObject* parent, const QString& decoderProgram, int wait)
    : QObject(parent)
    , program(decoderProgram)
    , waitMs(wait)
    , clock(new QTimer(this))
{
    clock->setSingleShot(true);
    connect(clock, &QTimer::timeout, this,
            [this]() { fail(QStringLiteral("the decoder gave no answer within %1 s").arg(waitMs / 1000.0)); });
}

AvatarDecoder::~AvatarDecoder()
{
    cancel();
    // Decoders ended but not yet gone do not outlive the program.
    for (QProcess* ended : findChildren<QProcess*>()) {
        ended->disconnect();
        ended->kill();
        ended->waitForFinished(2000);
    }
}

QString AvatarDecoder::DefaultProgram()
{
    return QString::fromStdString(OSUtil::PathJoin(OSUtil::PathJoin(OSUtil::AppDir(), "bin"), "avatar-decoder"));
}

void AvatarDecoder::start(const QString& path, const QSize& size)
{
    cancel();
    asked = size.boundedTo(QSize(AvatarReply::kMaxSide, AvatarReply::kMaxSide)).expandedTo(QSize(1, 1));
    answer.clear();
    // Started as every program is (default signal actions, an empty signal mask), and with the death
    // signal set in the child at the fork, before the child can wait for anything. That signal comes when the thread
    // that started the decoder ends: this is the window's thread, the process's main thread, which
    // ends only with the process.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    process = new Util::ChildProcess(this);
    // What the decoder says besides its answer (the image libraries' warnings) goes nowhere: nobody
    // would read it, and a full pipe would stop the decoder.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, &AvatarDecoder::readAnswer);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &AvatarDecoder::ended);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("the decoder did not start: ") + process->errorString());
    });
    clock->start(waitMs);
    // The file's path is one argument of its own; no shell reads it. The last one is this program's
    // process id, which the decoder compares with its parent's.
    process->start(program,
                   {path, QString::number(asked.width()), QString::number(asked.height()),
                    QString::number(QCoreApplication::applicationPid())},
                   QIODevice::ReadOnly);
}

void AvatarDecoder::cancel()
{
    clock->stop();
    if (process == nullptr)
        return;
    QProcess* ended = process;
    process = nullptr;
    ended->disconnect(this);
    if (ended->state() == QProcess::NotRunning) {
        ended->deleteLater();
        return;
    }
    // Gone once the system has taken it down (this may be called from its own signals, where it
    // cannot be waited for).
    connect(ended, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), ended, &QObject::deleteLater);
    ended->kill();
}

void AvatarDecoder::readAnswer()
{
    answer += process->readAllStandardOutput();
    if (answer.size() > AvatarReply::MaxBytes(asked))
        fail(QStringLiteral("the decoder's answer is longer than a picture of %1 x %2 pixels")
                 .arg(asked.width())
                 .arg(asked.height()));
}

void AvatarDecoder::ended()
{
    readAnswer();
    if (process == nullptr)
        return;
    if (process->exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("the decoder ended abnormally"));
    const int code = process->exitCode();
    if (code == AvatarReply::kOutOfTime)
        return fail(QStringLiteral("the decoder used up its %1 s of processor time").arg(AvatarReply::kCpuSeconds));
    if (code == AvatarReply::kRefused) {
        // One line of plain text, however long the decoder made it.
        QString why = QString::fromUtf8(answer.left(512)).section(QLatin1Char('\n'), 0, 0);
        for (QChar& c : why)
            if (!c.isPrint())
                c = QLatin1Char('?');
        return fail(why.isEmpty() ? QStringLiteral("the decoder refused the file") : why);
    }
    if (code != 0)
        return fail(QStringLiteral("the decoder failed with exit status %1").arg(code));
    QString why;
    const QImage picture = AvatarReply::Parse(answer, asked, &why);
    if (picture.isNull())
        return fail(why);
    finish(picture, QString());
}

void AvatarDecoder::fail(const QString& why)
{
    finish(QImage(), why);
}

void AvatarDecoder::finish(const QImage& picture, const QString& refusal)
{
    if (process == nullptr)
        return;
    cancel();
    answer.clear();
    emit decoded(picture, refusal);
}

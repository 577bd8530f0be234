#pragma once
// The window's three job tables on their own: three bare tables, the shutdown box and a host widget
// that parents the shutdown countdown, with the JobTables the window would build on them. Tests of
// rows, cell texts and snapshots use this instead of a whole window.

#include "engine/JobFile.h"
#include "engine/JobManager.h"
#include "engine/JobsProgress.h"
#include "ui/JobTables.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QWidget>

#include <memory>
#include <string>

struct JobTablesFixture
{
    QWidget host;
    QTableWidget* running = new QTableWidget(&host);
    QTableWidget* done = new QTableWidget(&host);
    QTableWidget* del = new QTableWidget(&host);
    QCheckBox* shutdownBox = new QCheckBox(&host);
    JobTables tables{running, done, del, shutdownBox, &host};

    JobTablesFixture()
    {
        tables.InitJobTables();
        // Room for a few rows and some space below them, as in the window. The tables lie on top of
        // each other; tests reach them directly, not through the pixels.
        host.resize(800, 600);
        for (QTableWidget* t : {running, done, del})
            t->setGeometry(0, 0, 700, 500);
        host.show();
    }

    // A job that the engine knows but does not run, with a row in the transcoding table.
    std::string addIdleRunningRow(const std::string& name)
    {
        return addIdleRunningRowFor("/videos/" + name + ".mp4", "/out/" + name + "_output.mp4");
    }
    // The same for the input file `input` (a path).
    std::string addIdleRunningRowFor(const std::string& input, const std::string& output = "/out/job_output.mp4")
    {
        auto record = std::make_shared<JobFile>();
        record->Create(input, output, "95", "h264", ".mp4");
        JobManager::Instance().AddExistingJob(record);
        tables.AddJobToRunning(record);
        return record->GetJobID();
    }

    // Makes the three tables `width` pixels wide (the file-name column takes what the other columns
    // leave).
    void setTableWidth(int width)
    {
        host.resize(qMax(800, width + 100), 600);
        for (QTableWidget* t : {running, done, del})
            t->resize(width, 500);
    }

    // One snapshot of the polling thread, delivered as the window delivers it.
    void deliver(const JobsProgressMap& progress)
    {
        tables.update_jobsProgress_mainWindowUI(QString::fromStdString(EncodeJobsProgress(progress)));
    }
    void deliver(const QString& text) { tables.update_jobsProgress_mainWindowUI(text); }
};

#pragma once
// Gives Qt's global thread pool a set number of threads for one test (after
// the jobs of earlier tests have ended) and puts the previous number back at
// its end.

#include <QThreadPool>

#include <gtest/gtest.h>

class GlobalPoolThreads {
public:
    explicit GlobalPoolThreads(int count)
    {
        EXPECT_TRUE(pool->waitForDone(5000));
        pool->setMaxThreadCount(count);
    }
    ~GlobalPoolThreads() { pool->setMaxThreadCount(saved); }
    GlobalPoolThreads(const GlobalPoolThreads&) = delete;
    GlobalPoolThreads& operator=(const GlobalPoolThreads&) = delete;

    QThreadPool* const pool = QThreadPool::globalInstance();

private:
    const int saved = pool->maxThreadCount();
};

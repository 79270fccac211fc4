#include "benchmarks/brokerprocess.h"

#include "benchmarks/endprocess.h"

#include "benchmarks/runevents.h"

#include <QFile>

BrokerProcess::BrokerProcess(const std::string &address)
    : m_address(address)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_log += m_process.readAllStandardError(); });
}

BrokerProcess::~BrokerProcess() { endProcess(m_process); }

bool BrokerProcess::start(int limitMs)
{
    const QString configPath = m_dir.filePath(QStringLiteral("broker.conf"));
    QFile config(configPath);
    if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly))
        return false;
    // Its writes to a client go at once (TCP_NODELAY), as the benchmark's clients' do: held back
    // by Nagle's algorithm until the client's delayed acknowledgement, a message would wait up
    // to 40 ms, in the reference as in the figure.
    config.write("listener " + QByteArray::number(Port) + ' ' + QByteArray::fromStdString(m_address)
                 + "\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n");
    config.close();
    m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(limitMs))
        return false;
    // It logs to its standard error, "... running" once it listens.
    return runEventsUntil([&] { return m_log.contains(" running") || m_process.state() != QProcess::Running; }, limitMs)
           && m_process.state() == QProcess::Running;
}

QString BrokerProcess::url() const
{
    return QStringLiteral("mqtt://%1:%2").arg(QString::fromStdString(m_address)).arg(Port);
}

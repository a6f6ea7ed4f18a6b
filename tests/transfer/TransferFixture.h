#pragma once
// A server whose root "Q:\root\" lives in a scratch directory, started
// with the operation settings given (none by default), with helpers to
// speak to it.
#include "client/QuorvelClient.h"
#include "platform/DriveTable.h"
#include "settings/OperationSettings.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/StringSource.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TransferTest : public ::testing::Test {
protected:
    explicit TransferTest(const OperationSettings& operations = OperationSettings())
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        NTQuorvelSingleton::instance()->set_operations(operations, nullptr);
        server = std::make_unique<TestServer>("Q:\\root\\");
    }

    ~TransferTest() override
    {
        server.reset();
        NTQuorvelSingleton::instance()->set_operations(OperationSettings(), nullptr);
    }

    // The host path of a path below the root given with backslashes.
    std::string HostPath(const std::string& relative) const
    {
        return StoredHostPath(scratch.HostPath("root"), relative);
    }

    std::unique_ptr<QuorvelClient> Connect()
    {
        auto client = std::make_unique<QuorvelClient>(10);
        EXPECT_EQ(QuorvelClient::Status::Ok, client->Connect("127.0.0.1", server->port()));
        return client;
    }

    // Uploads contents in chunks; returns the stored path ("" on failure).
    std::string Upload(QuorvelClient& client, const std::string& name, const std::string& directory,
                       const std::string& contents, size_t chunk = 4096)
    {
        std::string stored;
        auto status = client.Upload(name, directory, chunk, StringSource(contents), stored);
        return status == QuorvelClient::Status::Ok ? stored : std::string();
    }

    QuorvelClient::Status Download(QuorvelClient& client, const std::string& path, int32_t chunk,
                                   std::string& contents)
    {
        contents.clear();
        return client.Download(path, chunk, [&](const char* data, size_t count) {
            contents.append(data, count);
            return true;
        });
    }

    ScratchDirectory scratch;
    std::unique_ptr<TestServer> server;
};

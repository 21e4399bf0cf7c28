#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

/** A server on 127.0.0.1 that answers every connection with the same bytes, whatever they are (an
    answer without a length, one that is not HTTP at all, or nothing), and then hangs up. */
class RawReplyServer : private juce::Thread
{
public:
    explicit RawReplyServer (std::string replyToSend) : juce::Thread ("raw reply server"), reply (std::move (replyToSend))
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~RawReplyServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (2000);
    }

    juce::URL url (const juce::String& path) const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
    }

    int requestCount() const noexcept { return requests.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                continue;

            char request[2048] = {};
            if (client->waitUntilReady (true, 2000) == 1)
                client->read (request, sizeof (request) - 1, false);

            ++requests;

            if (! reply.empty())
                client->write (reply.data(), (int) reply.size());

            client->close();
        }
    }

    juce::StreamingSocket listener;
    const std::string reply;
    std::atomic<int> requests { 0 };
};

/** A one-file HTTP server on 127.0.0.1 for tests: answers every GET with a fixed status and body. */
class LocalHttpServer : public RawReplyServer
{
public:
    LocalHttpServer (int status, const juce::String& body) : RawReplyServer (replyOf (status, body.toStdString())) {}

private:
    static std::string replyOf (int status, const std::string& payload)
    {
        const auto reason = status == 200 ? "OK" : "Not Found";
        return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: "
               + std::to_string (payload.size()) + "\r\nConnection: close\r\n\r\n" + payload;
    }
};

/** A server on 127.0.0.1 that never finishes an answer: it either accepts and stays silent, or
    answers 200 and then sends one byte of its list every 300 ms. Connections stay open until the
    server is destroyed. */
class StallingHttpServer : private juce::Thread
{
public:
    enum class Behaviour
    {
        silent,
        trickling
    };

    explicit StallingHttpServer (Behaviour behaviourToUse) : juce::Thread ("stalling http server"), behaviour (behaviourToUse)
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~StallingHttpServer() override
    {
        signalThreadShouldExit();
        listener.close();
        /* Longer than the two seconds the thread may spend waiting for a request. */
        stopThread (4000);
    }

    juce::URL url (const juce::String& path) const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
    }

    /** Whether a client has connected and, when trickling, received the first byte of the list. */
    bool isStalling() const noexcept { return stalling.load(); }

private:
    void run() override
    {
        /* Owned by run(), so the connection stays open until the thread ends. One client is
           accepted and no more. */
        std::unique_ptr<juce::StreamingSocket> client;

        while (! threadShouldExit() && client == nullptr)
            client.reset (listener.waitForNextConnection());

        if (client == nullptr)
            return;

        char request[2048] = {};
        if (client->waitUntilReady (true, 2000) == 1)
            client->read (request, sizeof (request) - 1, false);

        if (behaviour == Behaviour::trickling)
        {
            /* At one byte per 300 ms, the promised 4000 bytes would take about 20 minutes, so the
               client keeps waiting for the rest. */
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4000\r\n\r\n";
            client->write (head.data(), (int) head.size());
        }

        for (int sent = 0; ! threadShouldExit(); ++sent)
        {
            if (behaviour == Behaviour::trickling)
                client->write ("T", 1);

            stalling = true;
            wait (300);
        }
    }

    juce::StreamingSocket listener;
    const Behaviour behaviour;
    std::atomic<bool> stalling { false };
};

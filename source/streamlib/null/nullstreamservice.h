/*
 * Answers each call on the spot with a constant and keeps no state, so calls may come in any
 * order. Completions and callbacks passed in are dropped without being run: a caller must act on
 * the returned code and not wait for an answer from the pumps.
 */
#pragma once

// The streaming service of a build or platform without one: Initialize
// fails with STREAM_ERROR_NO_SERVICE, every request is refused at once with
// the same code, nothing is ever queued. Chat and webcam start-up succeed
// (there is nothing to start), so the missing service is reported once.

#include "streamlib/streamservice.h"

class NullStreamService : public StreamService
{
public:
    int32_t Initialize(const std::string&) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t InitializeChat() override { return STREAM_OK; }
    // The change handler is discarded, so no device is ever announced and callers have no index to
    // start.
    int32_t InitializeWebcam(WebcamChange) override { return STREAM_OK; }
    int32_t ShutdownChat() override { return STREAM_OK; }
    int32_t ShutdownWebcam() override { return STREAM_OK; }
    int32_t Shutdown() override { return STREAM_OK; }
    void PumpRequests() override {}
    void PumpChat() override {}
    void PumpWebcam() override {}
    int32_t RequestAuthToken(const StreamAuthParams&, TokenDone) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t Login(const std::string&, LoginDone) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t RequestIngestList(const std::string&, IngestDone) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t RequestUserInfo(const std::string&, Done) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t RequestStreamInfo(const std::string&, const std::string&, Done) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t SetStreamGame(const std::string&, const std::string&, const std::string&) override
    {
        return STREAM_ERROR_NO_SERVICE;
    }
    int32_t QueryMaxResolution(uint32_t, uint32_t, float, float, uint32_t& width, uint32_t& height) override
    {
        // Both outputs are set even though the call fails, so a caller that reads them finds 0 x 0
        // and not leftover values.
        width = height = 0;
        return STREAM_ERROR_NO_SERVICE;
    }
    int32_t StartStream(const StreamVideoParams&, const StreamAudioParams&, const StreamIngest&) override
    {
        return STREAM_ERROR_NO_SERVICE;
    }
    // StartStream refuses every time, so there is no stream to stop, feed or pause, and these
    // three calls say so.
    int32_t StopStream() override { return STREAM_ERROR_NOT_STREAMING; }
    // The frame is not taken and its release callback does not run; the buffer stays with the
    // caller.
    int32_t SubmitFrame(uint8_t*, uint64_t, FrameReleased) override { return STREAM_ERROR_NOT_STREAMING; }
    int32_t PauseVideo() override { return STREAM_ERROR_NOT_STREAMING; }
    int32_t ConnectChat(const std::string&, const std::string&, const StreamChatCallbacks&) override
    {
        return STREAM_ERROR_NO_SERVICE;
    }
    int32_t DisconnectChat() override { return STREAM_ERROR_CHAT_NOT_CONNECTED; }
    int32_t StartWebcamDevice(uint32_t, uint32_t, WebcamStatus) override { return STREAM_ERROR_NO_SERVICE; }
    int32_t StopWebcamDevice(uint32_t, WebcamStatus) override { return STREAM_ERROR_NO_SERVICE; }
    bool IsWebcamFrameAvailable(uint32_t) override { return false; }
    int32_t GetWebcamFrame(uint32_t, uint8_t*, uint32_t, uint32_t) override { return STREAM_ERROR_NO_SERVICE; }
};

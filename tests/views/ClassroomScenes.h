/*
 * Builds a classroom view model for tests, over a scripted lesson and a scripted set of audio
 * inputs. Construction fills the input catalog first and makes the model last. Tests then act
 * beneath the model: one method starts the classroom service with audio switching allowed, another
 * feeds captions into the lesson. What the model has to say is read back as flat strings.
 * Successive caption calls continue one lesson, because they share a running count.
 */
#pragma once

#include "classroom/ClassroomLessonFixture.h"

#include "lesson/AppPreferences.h"
#include "lesson/WordLookupController.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"
#include "views/lesson/ClassroomViewModel.h"

#include <memory>

namespace tarvex::test {

// A floating panel that is never drawn.
class SilentPanel final : public CaptionPanelPresenting
{
public:
    void show() override { }
    void dismiss() override { }
    void fitContent(double) override { }
    void resize(double, double) override { }
    void endResize() override { }
};

// The classroom screen's model over a harnessed lesson (a real coordinator over a scripted
// classroom source), with a classroom service over scripted endpoints and its audio controller
// for the audio-source picker, all on manual clocks.
struct ClassroomFixture
{
    explicit ClassroomFixture(bool withService = true)
    {
        service.catalog.list = {deskMicrophone, headset};
        service.catalog.defaultInput = deskMicrophone.uid;
        service.catalog.change();
        // Work that the catalog change queued on the main executor runs here, before the model
        // exists.
        drainMainExecutor();
        // Without the service the model gets null for both pointers, though the service fixture
        // itself is still built and its catalog filled.
        model = std::make_unique<ClassroomViewModel>(
            *harness.coordinator, overlay, lookup, preferences,
            withService ? &service.audio : nullptr, withService ? &service.service : nullptr);
        model->setAllowSourceSwitch(true);
    }

    // The classroom service is bound to a lesson whose audio may be switched now.
    void admitSwitching()
    {
        // The permission is set before the bind and the start, so it already holds when the lesson
        // begins.
        service.service.setCanSwitchAudio([] { return true; });
        service.bind();
        jobResult(service.begin(
            [this] { return service.service.start(microphoneLesson(), QUuid::createUuid()); }));
    }

    // A few minutes of a physics lesson: confirmed captions, then one still being heard.
    void speak(int captions = 6, bool provisionalLast = true)
    {
        static const std::pair<const char *, const char *> lines[] = {
            {"Good morning, everyone. Today we look at how waves carry energy.",
             "大家早上好。今天我们来看看波是如何传递能量的。"},
            {"A wave moves energy from one place to another without moving the matter itself.",
             "波把能量从一个地方传到另一个地方，而介质本身并不随之移动。"},
            {"Think of a stadium wave: the people stay in their seats, but the wave travels.",
             "想想体育场里的人浪：人们留在座位上，但浪在前进。"},
            {"The distance between two crests is called the wavelength.",
             "两个波峰之间的距离叫作波长。"},
            {"How many crests pass a point each second is the frequency.",
             "每秒经过某一点的波峰数就是频率。"},
            {"Multiply the two and you get the speed of the wave.", "两者相乘就得到波速。"},
        };
        auto feed = harness.feed();
        const auto say = [&](int index, CaptionEvent::Side side, const QString &text,
                             bool confirmed) {
            CaptionEvent::Text said;
            // Source and translation of one caption share this id and order; only the side tells
            // them apart. After a first call with 6 captions, the next call starts at "caption-6",
            // order 6, 54 seconds.
            said.id = QStringLiteral("caption-%1").arg(m_spoken + index);
            said.order = m_spoken + index;
            said.timestamp = 9.0 * (m_spoken + index);
            said.language = side;
            said.text = text;
            said.confirmed = confirmed;
            if (confirmed)
                said.confirmedPrefix = text;
            feed->send(feed->event(said));
        };
        for (int i = 0; i < captions; ++i) {
            const auto &[source, translation] = lines[(m_spoken + i) % std::size(lines)];
            harness.advance(9);
            // The caption still being heard is the first seven words of its source, unconfirmed
            // and without a translation: the sixth line gives "Multiply the two and you get the".
            if (i == captions - 1 && provisionalLast) {
                say(i, CaptionEvent::Side::source, QString::fromUtf8(source).section(u' ', 0, 6),
                    false);
                continue;
            }
            say(i, CaptionEvent::Side::source, QString::fromUtf8(source), true);
            say(i, CaptionEvent::Side::translation, QString::fromUtf8(translation), true);
        }
        // A provisional caption counts too, so a later call starts a new caption and leaves that
        // one unconfirmed.
        m_spoken += captions;
        harness.run();
    }

    QString notice() const { return text(model->noticeKey(), model->noticeArguments()); }
    QString server() const { return text(model->serverKey(), model->serverArguments()); }
    static QString text(const QString &key, const QVariantList &arguments)
    {
        // Key and arguments are joined by bars: key "k" with 2 and "x" gives "k|2|x", and a key
        // without arguments stands alone.
        QStringList parts{key};
        for (const QVariant &argument : arguments)
            parts << argument.toString();
        return parts.join(u'|');
    }

    // Declaration order matters: the overlay and the lookup are built from the harness's
    // coordinator and clock, so the harness comes first. The model, declared after everything it
    // is built on, is destroyed before it.
    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    CaptionOverlayController overlay{
        *harness.coordinator, preferences, *harness.clock,
        [](CaptionOverlayController &) { return std::make_unique<SilentPanel>(); }};
    WordLookupController lookup{*harness.coordinator, false, std::nullopt, *harness.clock};
    ServiceFixture service;
    std::unique_ptr<ClassroomViewModel> model;

private:
    int m_spoken = 0;
};

} // namespace tarvex::test

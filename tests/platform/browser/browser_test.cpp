// The web-browser control as a container sees it: in-place activation, navigation events and
// their cancellation, the page's canvas in the window's pixels, input and timers reaching the
// page's script, host objects called from script, and scripts that fail or never end.
#include "BrowserFixture.h"

namespace {

// A host object for the page: method 1 "ping" counts calls and answers its argument count;
// property 2 "size" is read-only (42); anything else is unknown.
class Host final : public IDispatch {
public:
    // Counts every call that reached the "ping" branch of Invoke, so a test can tell that script
    // called through this object's dispatch.
    int pings = 0;
    // The script's first argument to ping when it was a string; it is left unchanged when that
    // argument is of another type or missing.
    std::wstring lastText;
    // Only IUnknown and IDispatch are answered, both with this one object, so the page sees no
    // type information or other interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    // Release only decrements and never deletes, because the Host lives on the test's stack; refs
    // then shows whether the page gave back every reference it took.
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    // Zero type infos tells the caller to reach members by name through GetIDsOfNames and Invoke
    // alone.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID,
                                            DISPID* ids) override
    {
        // Only the first name is looked up; the names of any named arguments are ignored and no
        // ids are written for them.
        std::wstring name = names[0];
        *ids = name == L"ping" ? 1 : name == L"size" ? 2 : DISPID_UNKNOWN;
        return *ids == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // A method call on id 1 and a plain property read of id 2 succeed; every other id or kind of
    // call, a property put included, gives E_FAIL.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id == 1 && (flags & DISPATCH_METHOD)) {
            ++pings;
            // DISPPARAMS holds the arguments last to first, so the script's first argument is at
            // cArgs - 1: for ping('one', 2), cArgs is 2 and rgvarg[1] holds 'one'.
            if (params->cArgs && params->rgvarg[params->cArgs - 1].vt == VT_BSTR)
                lastText = params->rgvarg[params->cArgs - 1].bstrVal;
            result->vt = VT_I4;
            result->lVal = LONG(params->cArgs);
            return S_OK;
        }
        // The flags must be exactly DISPATCH_PROPERTYGET, so `host.size = 3` arrives as a put,
        // fails here, and is the error that the test's try block catches.
        if (id == 2 && flags == DISPATCH_PROPERTYGET) {
            result->vt = VT_I4;
            result->lVal = 42;
            return S_OK;
        }
        return E_FAIL;
    }
    // Starts at 1 for the test's own reference, so after the page lets go of everything the count
    // is back at 1.
    LONG refs = 1;
};

using browsertest::Browser;

TEST_F(Browser, NavigationFiresItsEventsInOrderAndHonoursCancel)
{
    std::wstring first = Page("first.htm", "<script>var loaded = 'first';</script>");
    Navigate(first);
    // A completed navigation reports exactly three events, in the order BeforeNavigate2,
    // NavigateComplete2, DocumentComplete, each carrying the page's path as given.
    ASSERT_EQ(m_site.events.size(), 3u);
    EXPECT_EQ(m_site.events[0], std::make_pair(DISPID(DISPID_BEFORENAVIGATE2), first));
    EXPECT_EQ(m_site.events[1], std::make_pair(DISPID(DISPID_NAVIGATECOMPLETE2), first));
    EXPECT_EQ(m_site.events[2], std::make_pair(DISPID(DISPID_DOCUMENTCOMPLETE), first));
    EXPECT_EQ(Text(L"loaded"), L"first");

    // A cancelled navigation leaves the page as it was, with any nonzero Cancel.
    for (VARIANT_BOOL cancel : {VARIANT_TRUE, VARIANT_BOOL(1)}) {
        m_site.events.clear();
        m_site.cancelPrefix = L"C:";
        m_site.cancelValue = cancel;
        Navigate(Page("second.htm", "<script>var loaded = 'second';</script>"));
        // Only the BeforeNavigate2 that was cancelled reaches the site; no complete events follow
        // it.
        ASSERT_EQ(m_site.events.size(), 1u);
        EXPECT_EQ(Text(L"loaded"), L"first");
    }

    // A page's own navigation happens after its script, from the window's queue.
    m_site.cancelPrefix.clear();
    m_site.events.clear();
    std::wstring third = Page("third.htm", "<script>var loaded = 'third';</script>");
    std::wstring url = L"file:///" + third.substr(0, 2) + L"/" + third.substr(3);
    std::replace(url.begin(), url.end(), L'\\', L'/');
    EXPECT_EQ(Run(L"location.href = '" + url + L"'; var after = 'still first';"), S_OK);
    // The script's statement after the location assignment still runs on the first page, so the
    // assignment only queued the navigation.
    EXPECT_EQ(Text(L"after"), L"still first");
    // Pumping the window's queue is what carries out the queued navigation.
    platform::testing::PumpMessages();
    EXPECT_EQ(Text(L"loaded"), L"third");
    ASSERT_EQ(m_site.events.size(), 3u);
    EXPECT_EQ(m_site.events[0].second, url);
}

// A file URL's %XX escapes are the bytes of its path in UTF-8, as a browser reads them.
TEST_F(Browser, EscapesInFileUrlsAreUtf8Bytes)
{
    // The folder name is UTF-8 bytes, and its é (C3 A9) is the %C3%A9 in the URL below.
    std::filesystem::create_directory(m_folder / "caf\xC3\xA9");
    std::ofstream(m_folder / "caf\xC3\xA9" / "page.htm") << "<script>var here = 'yes';</script>";
    std::wstring folder = platform::ToWindowsPath(m_folder.string());
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    Navigate(L"file:///" + folder + L"/caf%C3%A9/page.htm");
    EXPECT_EQ(Text(L"here"), L"yes");
    // Without this check, a page that failed to open could go unnoticed whenever the earlier check
    // on `here` happened to hold.
    EXPECT_FALSE(DebugSaid(L"cannot be displayed"));
}

TEST_F(Browser, ScriptsStayOffWhenTheSiteSaysSo)
{
    // With scripts off, the page's own script and Run both fail, yet the page is still parsed: the
    // form is in the document.
    m_site.dlControl = DLCTL_NO_SCRIPTS;
    Navigate(Page("page.htm", "<form><input name=f value=v></form><script>var x = 1;</script>"));
    EXPECT_EQ(Run(L"var y = 2;"), E_FAIL);
    ComPtr<IDispatch> dispatch;
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLElementCollection> forms;
    ASSERT_EQ(m_browser->get_Document(&dispatch), S_OK);
    ASSERT_EQ(dispatch.As(&document), S_OK);
    ASSERT_EQ(document->get_forms(&forms), S_OK);
    LONG count = 0;
    EXPECT_EQ(forms->get_length(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Browser, ACanvasFillsTheWindowAndShowsWhatTheScriptDrew)
{
    Navigate(Page("canvas.htm", R"(<body><canvas id="c"></canvas><script>
        var c = document.getElementById('c');
        var g = c.getContext('2d');
        var size = c.width + 'x' + c.height;
        g.fillStyle = 'rgba(0, 0, 255, 1)';
        g.fillRect(10, 10, 20, 20);
        g.strokeStyle = '#00ff00';
        g.lineWidth = 4;
        g.beginPath(); g.moveTo(50, 60); g.lineTo(150, 60); g.stroke();
        g.fillStyle = 'red';
        g.beginPath(); g.arc(100, 100, 8, 0, Math.PI * 2); g.fill();
        g.globalAlpha = 0.5; g.fillStyle = 'black'; g.fillRect(180, 0, 20, 20);
        </script></body>)"));
    // The canvas takes the window's size, not the 300x150 that a canvas has when it sets none.
    EXPECT_EQ(Text(L"size"), std::to_wstring(kWidth) + L"x" + std::to_wstring(kHeight));
    // (20, 20) lies inside the rectangle filled from 10 to 30 on each axis.
    EXPECT_EQ(PixelAt(20, 20), 0x0000FFu);
    // The line is 4 wide along y = 60 from x 50 to 150, so (100, 60) is on it.
    EXPECT_EQ(PixelAt(100, 60), 0x00FF00u);
    // The centre of the red circle of radius 8.
    EXPECT_EQ(PixelAt(100, 100), 0xFF0000u);
    EXPECT_EQ(PixelAt(5, 5), 0xFFFFFFu);  // the page's white where nothing was drawn
    // Black at alpha 0.5 over the white page gives about 128 in each channel; the blue byte is
    // checked within 2 to allow for rounding.
    uint32_t half = PixelAt(190, 10);
    EXPECT_NEAR(int(half & 0xFF), 128, 2);

    // The canvas follows the window's size, and the page hears of it.
    EXPECT_EQ(Run(L"var resized = 0; window.onresize = function () { resized = c.width; };"), S_OK);
    // Narrowing the control to 150 must resize the canvas and fire onresize, which records the
    // canvas's new width.
    EXPECT_EQ(m_browser->put_Width(150), S_OK);
    platform::testing::PumpMessages();
    EXPECT_EQ(Number(L"resized"), 150);
}

TEST_F(Browser, MouseDoubleClicksWheelAndTimersReachThePage)
{
    Navigate(Page("input.htm", R"(<canvas></canvas><script>
        var log = [];
        var canvas = document.getElementsByTagName('canvas')[0];
        ['mousedown', 'mousemove', 'mouseup', 'click', 'dblclick'].forEach(function (t) {
            canvas.addEventListener(t, function (e) { log.push(t + '@' + e.clientX + ',' + e.clientY); });
        });
        document.addEventListener('wheel', function (e) { log.push('wheel ' + e.deltaY); });
        var ticks = 0, once = 0;
        var interval = setInterval(function (step) { ticks += step; if (ticks >= 3) clearInterval(interval); }, 100, 1);
        setTimeout("once++", 250);
        function text() { return log.join(' '); }
        </script>)"));
    // With the clock held, the timers cannot fire during the input below; they run only in
    // AdvanceClockAndPump at the end.
    platform::testing::UseManualClock();
    platform::testing::InjectMouseButton(30, 40, platform::testing::MouseButton::Left, true);
    platform::testing::InjectMouseMove(35, 45);
    platform::testing::InjectMouseButton(35, 45, platform::testing::MouseButton::Left, false);
    // One wheel notch of 120 reaches the page as a deltaY of -100, the opposite sign and another
    // scale.
    platform::testing::InjectWheel(35, 45, 120);
    platform::testing::PumpMessages();
    EXPECT_EQ(Run(L"var said = text();"), S_OK);
    EXPECT_EQ(Text(L"said"),
              L"mousedown@30,40 mousemove@35,45 mouseup@35,45 click@35,45 wheel -100");
    // Two quick clicks at one place: the second press is the page's double click.
    EXPECT_EQ(Run(L"log = [];"), S_OK);
    // No clock time passes between the presses, so the second press falls within the double-click
    // time at the same point; dblclick follows the second mousedown and comes before its mouseup.
    for (bool down : {true, false, true, false})
        platform::testing::InjectMouseButton(60, 70, platform::testing::MouseButton::Left, down);
    platform::testing::PumpMessages();
    EXPECT_EQ(Run(L"var twice = text();"), S_OK);
    EXPECT_EQ(Text(L"twice"),
              L"mousedown@60,70 mouseup@60,70 click@60,70 mousedown@60,70 "
              L"dblclick@60,70 mouseup@60,70 click@60,70");
    // 1000 units take the interval through its three ticks, each adding the extra argument 1,
    // after which it clears itself, and fire the string timeout once, at 250.
    platform::testing::AdvanceClockAndPump(1000);
    EXPECT_EQ(Number(L"ticks"), 3);
    EXPECT_EQ(Number(L"once"), 1);
}

TEST_F(Browser, HostObjectsAreCalledThroughTheirDispatch)
{
    Navigate(Page("host.htm", "<script>var ready = 1;</script>"));
    Host host;
    // Publish makes the object known to script under the name "host"; the page's references to it
    // are counted in host.refs.
    Publish(L"host", &host);
    // Two arguments, so ping answers 2 and records "one".
    EXPECT_EQ(Run(L"var answer = host.ping('one', 2);"), S_OK);
    EXPECT_EQ(host.pings, 1);
    EXPECT_EQ(host.lastText, L"one");
    EXPECT_EQ(Number(L"answer"), 2);
    EXPECT_EQ(Run(L"var size = host.size;"), S_OK);
    EXPECT_EQ(Number(L"size"), 42);
    // A refused property put is a script error the page can catch; unknown names are undefined.
    EXPECT_EQ(Run(L"var caught = 'no'; try { host.size = 3; } catch (e) { caught = 'yes'; }"),
              S_OK);
    EXPECT_EQ(Text(L"caught"), L"yes");
    // GetIDsOfNames refuses "nothing", which script reads as an undefined property instead of an
    // error.
    EXPECT_EQ(Run(L"var kind = typeof host.nothing;"), S_OK);
    EXPECT_EQ(Text(L"kind"), L"undefined");
    // The page's references go with the page.
    Navigate(L"about:blank");
    EXPECT_EQ(host.refs, 1);
}

// Text crosses between the page, its script and the host as characters: character references
// to what is no character read as U+FFFD, a character above U+FFFF that the engine keeps as two
// surrogates reaches the host as one, and a lone surrogate as U+FFFD.
TEST_F(Browser, TextCrossesBetweenPageScriptAndHostAsCharacters)
{
    Navigate(Page("text.htm",
                  "<form><input id=f value='g&#0;h&#xD800;i&#x110000;j&#x7FFFFFF;k&#x1F600;&#233;'>"
                  "</form><script>var field = document.getElementById('f').value;"
                  "var pair = '\\uD83D\\uDE00'; var lone = 'x\\uDC80y';</script>"));
    EXPECT_EQ(Text(L"field"), L"g\xFFFDh\xFFFDi\xFFFDj\xFFFDk\U0001F600\u00E9");
    EXPECT_EQ(Text(L"pair"), L"\U0001F600");
    EXPECT_EQ(Text(L"lone"), L"x\xFFFDy");
    // The other direction: a character above U+FFFF sent by the host must come back from script
    // unchanged.
    EXPECT_EQ(Run(L"var fromHost = '\U0001F600\u00E9';"), S_OK);
    EXPECT_EQ(Text(L"fromHost"), L"\U0001F600\u00E9");
}

TEST_F(Browser, AlertGoesToAMessageBoxWithoutAHostHook)
{
    Navigate(Page("alert.htm", "<script>alert('Hello ' + 'map'); var after = 1;</script>"));
    // alert with no host hook shows one message box, and the script goes on after it.
    auto boxes = platform::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Hello map");
    EXPECT_EQ(Number(L"after"), 1);
}

TEST_F(Browser, FailingAndRunawayScriptsAreStoppedAndReported)
{
    // The second block fails to parse and is skipped whole; the third block stops at the undefined
    // call after setting `after`; the blocks after them still run.
    Navigate(Page("bad.htm", R"(<script>var before = 1;</script>
        <script>this is not script (</script>
        <script>var after = 2; undefinedFunction();</script>
        <canvas></canvas><script>var last = 3;</script>)"));
    EXPECT_EQ(Number(L"before"), 1);
    EXPECT_EQ(Number(L"after"), 2);
    EXPECT_EQ(Number(L"last"), 3);
    EXPECT_TRUE(DebugSaid(L"SyntaxError"));
    EXPECT_TRUE(DebugSaid(L"undefinedFunction"));

    // A loop that never ends is stopped, also when it catches the error, and the page goes on.
    platform::testing::SetScriptTimeBudget(200);
    // The inner catch cannot keep the loop alive: the stop leaves the whole script, and Run
    // reports it as an exception.
    EXPECT_EQ(Run(L"for (;;) { try { while (true) {} } catch (e) {} }"), DISP_E_EXCEPTION);
    EXPECT_TRUE(DebugSaid(L"time budget"));
    EXPECT_EQ(Run(L"var alive = 'yes';"), S_OK);
    EXPECT_EQ(Text(L"alive"), L"yes");
    // An uncaught throw gives the same result as a stopped loop.
    EXPECT_EQ(Run(L"throw new Error('thrown');"), DISP_E_EXCEPTION);
}

// Decimal texts are parsed by a quick path; each reader of numbers must still give what the
// engine's exact parser gives (the same text written with an exponent goes to that parser), and
// every text outside plain decimals keeps its own reader's rules.
TEST_F(Browser, NumbersReadFromTextAreExact)
{
    // exact() turns a decimal into digits with an exponent, sending it to the exact parser:
    // "-0.000001" reads as -(0000001e-6); same() tells -0 from 0 and counts NaN as equal to NaN.
    Navigate(Page("numbers.htm", R"(<script>
        var faults = [];
        function exact(t) {
            var negative = t.charAt(0) === '-', s = negative ? t.slice(1) : t;
            var dot = s.indexOf('.');
            var digits = dot < 0 ? s : s.slice(0, dot) + s.slice(dot + 1);
            var v = Number(digits + 'e-' + (dot < 0 ? 0 : s.length - dot - 1));
            return negative ? -v : v;
        }
        function same(a, b) { return a === b ? a !== 0 || 1 / a === 1 / b : a !== a && b !== b; }
        function check(what, got, expected) {
            if (!same(got, expected))
                faults.push(what + ' gave ' + got + ', not ' + expected);
        }
        var texts = ['126.912345', '37.500000', '-0.000001', '0.1', '-0', '0', '-180.000000',
                     '9007199254740993', '0.1000000000000000055511151231257827',
                     '123456789012345678901234567890', '1.7976931348623157', '2.2250738585072011',
                     '0.30000000000000004', '179.999999', '-85.051129', '123456789.012345',
                     '0.000123456789012345', '4503599627370497.5', '999999999999999'];
        var seed = 7;
        for (var i = 0; i < 2000; i++) {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            texts.push(((seed / 2147483648) * 360 - 180).toFixed(i % 12));
        }
        for (var k = 0; k < texts.length; k++) {
            var t = texts[k], v = exact(t);
            check('Number(' + t + ')', Number(t), v);
            check('parseFloat(' + t + ')', parseFloat(t), v);
            check('JSON.parse(' + t + ')', JSON.parse(t), v);
            check('JSON.parse([' + t + '])', JSON.parse('[1,' + t + ']')[1], v);
            check('literal ' + t, eval('(' + t + ')'), v);
        }
        // Texts the readers treat each in their own way.
        var rules = [['Number("5.")', 5], ['Number(".5")', 0.5], ['Number(" 7.25 ")', 7.25],
                     ['Number("")', 0], ['Number("-")', NaN], ['Number("1.5x")', NaN],
                     ['Number("012")', 12], ['Number("0x1F")', 31], ['Number("+4.5")', 4.5],
                     ['parseFloat("3.25abc")', 3.25], ['parseFloat("-.5")', -0.5],
                     ['parseInt("1.5")', 1], ['parseInt("-12")', -12], ['parseInt("012")', 12],
                     ['parseInt("0.9")', 0], ['1 / parseInt("-0")', -Infinity],
                     ['1 / JSON.parse("-0")', -Infinity]];
        for (var r = 0; r < rules.length; r++)
            check(rules[r][0], eval(rules[r][0]), rules[r][1]);
        var refused = ['01', '-', '1.', '.5', '+1', '1.5.2', '--1'];
        for (var q = 0; q < refused.length; q++) {
            try {
                JSON.parse(refused[q]);
                faults.push('JSON.parse took ' + refused[q]);
            } catch (e) {
            }
        }
        var numberFaults = faults.slice(0, 5).join('; ');
        </script>)"));
    // numberFaults holds at most the first five faults; empty means every reader agreed on every
    // text.
    EXPECT_EQ(Text(L"numberFaults"), L"");
}

TEST_F(Browser, MalformedAndMissingPagesGiveEmptyPages)
{
    using namespace std::string_literals;
    // The "s" suffix keeps the third page's embedded NUL byte, which a plain string literal would
    // end at.
    const std::string pages[] = {
        "<html><script>var a = 1;"s,              // a script without its end
        "<form><input name='x value=1><canvas"s,  // an attribute without its quote
        "\xff\xfe<scr\0ipt>\x80\x81</script><script>\x80 = 1</script>"s,
        "<canvas width=99999999 height=-5></canvas><script>var c = document.getElementsByTagName('canvas')[0].getContext('2d'); c.scale(0, 0); c.fillText('\\uD800', 1, 1); c.arc(1, 1, 1, 0, 1e300); c.fill();</script>"s,
    };
    for (const std::string& html : pages) {
        SCOPED_TRACE(html);
        Navigate(Page("bad.htm", html));
        EXPECT_EQ(Run(L"var fine = 'yes';"), S_OK);
        EXPECT_EQ(Text(L"fine"), L"yes");
        // The pixel itself is not checked; reading it makes the page paint, which must not fail.
        PixelAt(0, 0);
    }
    m_site.events.clear();
    // A missing file still gives all three events, and what is shown is the error page.
    Navigate(L"C:\\no\\such\\page.htm");
    EXPECT_EQ(m_site.events.size(), 3u);
    EXPECT_TRUE(DebugSaid(L"cannot be displayed"));
}

TEST_F(Browser, RefusedSinksAndClosingLetTheSiteGo)
{
    // While refusals are on, Advise on a new control fails with CONNECT_E_CANNOTCONNECT and must
    // not keep the site.
    platform::testing::RefuseBrowserEventSinks(true);
    // A raw pointer, released by hand at the end once Close has run.
    IOleObject* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(other->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(&m_site), &cookie), CONNECT_E_CANNOTCONNECT);
    platform::testing::RefuseBrowserEventSinks(false);
    // The connection point and its container are dropped before the counting below so their
    // references do not change it.
    point = nullptr;
    container = nullptr;
    // An active object keeps itself (its window) until it is closed.
    LONG before = m_site.refs;
    ASSERT_EQ(other->SetClientSite(&m_site), S_OK);
    RECT rect{0, 0, 10, 10};
    ASSERT_EQ(other->DoVerb(OLEIVERB_SHOW, nullptr, &m_site, 0, m_site.window, &rect), S_OK);
    // Showing the object activates it, and it then holds references to the site.
    EXPECT_GT(m_site.refs, before);
    EXPECT_EQ(other->Close(OLECLOSE_NOSAVE), S_OK);
    // Close must give back every reference activation took.
    EXPECT_EQ(m_site.refs, before);
    other->Release();
}

}  // namespace

// What reading a page's body costs a check inside the program, the fetch left out: decode_bench's
// 100 KB page, cut into the check's pieces of 4,095 bytes, decoded in its charset (CBodyDecoder) and
// its checksums taken (SPageCtx::UpdateCRC32), as a check of a page watched whole does it. Each form
// is read twice: as the main window's checks read it (no text built: UTF-8 from its bytes, other
// charsets from each piece's text) and as the page dialogs' do (the whole text built). The time of
// one page, in the same run for every form: UTF-16 over UTF-8 is the part of decode_bench's ratio
// that reading the body makes.
//
//   bench_body_read [Google Benchmark options]
#include "bench/decode/DecodePages.h"
#include "engine/BodyDecoder.h"
#include "engine/PageCtx.h"
#include "engine/WatchedPart.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

constexpr size_t kPieceBytes = 4095;

struct SForm {
    const char* contentType;
    std::string body;
};

const SForm& Form(int64_t index)
{
    static const std::string utf8 = taluvo::bench::Utf8Page();
    static const SForm forms[] = {
        { "text/html; charset=utf-8", utf8 },
        { "text/html; charset=utf-16", taluvo::bench::Widened(utf8, true) },
        { "text/html; charset=iso-8859-1", taluvo::bench::Widened(utf8, false) },
    };
    return forms[index];
}

// range(0): the form (UTF-8, UTF-16, Latin-1); range(1): whether the text is built.
void BM_ReadBody(benchmark::State& state)
{
    const SForm& form = Form(state.range(0));
    const bool textWanted = state.range(1) != 0;
    SPageCtx ctx;
    // The room of the text is kept from one check to the next, as the program keeps it.
    ctx.m_strHtml.reserve(static_cast<qsizetype>(form.body.size()));
    CWholePageChecksum read;
    for (auto _ : state) {
        CBodyDecoder decoder(form.contentType, textWanted, true);
        read.Reset();
        ctx.m_strHtml.truncate(0);
        for (size_t at = 0; at < form.body.size(); at += kPieceBytes)
            decoder.TakePiece(ctx.m_strHtml, read, form.body.data() + at,
                static_cast<qsizetype>(std::min(kPieceBytes, form.body.size() - at)));
        decoder.FinishTo(ctx.m_strHtml, read);
        ctx.m_bodyCharset = decoder.Charset();
        ctx.m_dwCheckSum = kNoChecksum;
        benchmark::DoNotOptimize(ctx.UpdateCRC32(&read));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * form.body.size()));
    state.SetLabel(std::string(state.range(0) == 0 ? "UTF-8"
                           : state.range(0) == 1   ? "UTF-16"
                                                   : "Latin-1")
        + (textWanted ? ", text built" : ", no text"));
}

} // namespace

BENCHMARK(BM_ReadBody)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK_MAIN();

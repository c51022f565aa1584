#include "stream/frame_list.h"

namespace kvd {
namespace {

Status reachFrame(int wanted, const IndexTable& table, Seeker& seeker, const FrameDriver& driver) {
    if (!table.valid()) return seeker.decDecodeToFrame(wanted);
    const auto entry = table.entryForFrame(wanted);
    const bool runsOn =
        !seeker.pending() && driver.leadsTo(wanted, entry ? table.entries()[*entry] : RestartPoint{});
    return runsOn ? seeker.decDecodeToFrame(wanted) : seeker.seekFrame(wanted);
}

/// With an index, the I picture at or before the wanted frame; without, simply the next one.
Status reachIntraPicture(int wanted, Parameters& parameters, const IndexTable& table, Seeker& seeker,
                         FrameDriver& driver) {
    if (table.valid() && !table.entries().empty())
        return seeker.seekFrame(table.displayNumbers()[table.entryForFrame(wanted).value_or(0)]);
    parameters.frameTypesToProcess = KVD_PROCESS_I;
    return driver.run({.highestType = KVD_PICTURE_I, .prescanKind = IndexKind::kPlain});
}

}  // namespace

Status decNextFrameFromList(FrameList& list, Parameters& parameters, const IndexTable& table, Seeker& seeker,
                            FrameDriver& driver) {
    if (list.usedUp()) return ERR_FRAME_LIST_END;
    const int wanted = list.numbers[list.next];
    if (!parameters.has(KVD_FLAG_FRAME_LIST_SEEK)) {
        const Status status = reachFrame(wanted, table, seeker, driver);
        // A frame passed is told, and the list goes on; a pull that fails otherwise leaves the list as it
        // was.
        if (status == KVD_OK || status == ERR_FRAME_OUT_OF_RANGE) ++list.next;
        if (status != KVD_OK) return status;
        // Where FrameTypesToProcess leaves the wanted frame out, the frame handed out stands for the numbers
        // up to its own too: the list's frames only rise. Where it leaves out none, or frames that it admits
        // lacked their references, the wanted frame may have been lost on the way, as to a new
        // ReduceCoefficient or a higher filter, and is passed.
        const int reached = driver.outputFrame()->displayNumber;
        const bool mayBeLost = parameters.frameTypesToProcess == KVD_PROCESS_ALL || driver.lostAdmitted();
        if (reached > wanted && mayBeLost) {
            driver.takeBackOutput();
            return ERR_FRAME_OUT_OF_RANGE;
        }
        list.passNumbersUpTo(reached);
        return KVD_OK;
    }

    const bool indexed = table.valid();
    if (const Status status = reachIntraPicture(wanted, parameters, table, seeker, driver)) return status;
    if (indexed) ++list.next;
    list.passNumbersUpTo(driver.outputFrame()->displayNumber);
    return KVD_OK;
}

}  // namespace kvd

/* qdmill_messages.h - the texts of the library's messages, for a host program: for each message
 * number its severity and its English text. A message arrives as a layer-0 record "error" (type
 * 101) whose text is "<number>,<arguments>"; a host shows the number's text with the arguments in
 * place of "%s" (a text without "%s" does not show them), the arguments alone for a number that
 * has no row; qdmillMessageTextFor picks the row for a message's arguments. Every number the
 * library sends has a row; plain C, usable from C and C++. */
#ifndef QDMILL_MESSAGES_H
#define QDMILL_MESSAGES_H

/* Severities. A run that ends with status 0 went on past its errors: a host may show them as
 * warnings then. Progress and information are for a verbose display. */
enum {
  QDMILL_MSG_ERROR = 0,
  QDMILL_MSG_WARNING = 1,
  QDMILL_MSG_NOTE = 2,
  QDMILL_MSG_PROGRESS = 3,
  QDMILL_MSG_INFORMATION = 4
};

typedef struct QdmillMessageText {
  int number;
  int severity;     /* QDMILL_MSG_... */
  const char* text; /* "%s" stands for the arguments; null: the arguments alone */
} QdmillMessageText;

static const QdmillMessageText qdmillMessageTexts[] = {
    /* the job and its sources */
    {1, QDMILL_MSG_ERROR, "a mandatory parameter is missing: %s"},
    {1001, QDMILL_MSG_ERROR, "%s"},
    {1100, QDMILL_MSG_WARNING, "%s"},
    {1008, QDMILL_MSG_ERROR, "%s"},
    {1108, QDMILL_MSG_ERROR, "%s"},
    {1107, QDMILL_MSG_ERROR, "geometry cannot be read: %s"},
    {1110, QDMILL_MSG_NOTE, "%s"}, /* facets without area passed over at load */
    {332, QDMILL_MSG_ERROR, "file cannot be read: %s"},
    {333, QDMILL_MSG_ERROR, "coordinate system cannot be inverted: %s"},
    {509, QDMILL_MSG_ERROR, "no model file"},
    {770, QDMILL_MSG_WARNING, "tool reference not found: %s"},
    {771, QDMILL_MSG_NOTE, "tool reference used: %s"},
    {1192, QDMILL_MSG_NOTE,
     "small pockets are not skipped with axis-parallel pocketing and a finishing path"},
    {1193, QDMILL_MSG_NOTE, "%s"}, /* the length defaults an inch job took */
    {1195, QDMILL_MSG_NOTE, "%s"}, /* a value taken as meant: a frame axis as its unit vector */
    {1194, QDMILL_MSG_WARNING, "%s"}, /* a clearance plane far above the part */
    {1197, QDMILL_MSG_NOTE, "%s"},    /* a level plunges away from the start point */
    {1198, QDMILL_MSG_WARNING, "%s"}, /* a run that cut nothing, and why */
    /* set-up corrections */
    {502, QDMILL_MSG_WARNING, "NC or tool coordinate system cannot be initialised"},
    {503, QDMILL_MSG_WARNING, "NC or tool coordinate system cannot be taken into account"},
    {504, QDMILL_MSG_INFORMATION, "output for the tool tip"},
    {505, QDMILL_MSG_INFORMATION, "output for the tool centre"},
    {514, QDMILL_MSG_NOTE, "smallest computation step corrected to %s"},
    {515, QDMILL_MSG_NOTE, "largest computation step corrected to %s"},
    {1002, QDMILL_MSG_ERROR, "lateral stepover too small"}, /* a warning when the run goes on */
    {7102, QDMILL_MSG_INFORMATION, "tilt angle changed to %s"},
    {329, QDMILL_MSG_ERROR, "corner radius larger than the tool radius"},
    {330, QDMILL_MSG_ERROR, "allowance and tool radius less than 0"},
    {1126, QDMILL_MSG_WARNING, "radial allowance corrected: %s"},
    {1180, QDMILL_MSG_WARNING, "slope mode only with Z-level finishing"},
    /* progress */
    {36, QDMILL_MSG_PROGRESS, "generating toolpath %s"},
    {37, QDMILL_MSG_PROGRESS, "region %s"},
    {3009, QDMILL_MSG_PROGRESS, "level %s"},
    {3010, QDMILL_MSG_PROGRESS, "toolpath in work: %s percent done"},
    {3011, QDMILL_MSG_PROGRESS, "toolpath in work: %s poses checked"},
    {820, QDMILL_MSG_PROGRESS, "boundary: start"},
    {822, QDMILL_MSG_PROGRESS, "boundary: done"},
    {6005, QDMILL_MSG_PROGRESS, "creating the collision model"},
    {3002, QDMILL_MSG_NOTE, "user break"},
    {9999, QDMILL_MSG_NOTE, "trace: %s"},
    /* the computation */
    {7, QDMILL_MSG_ERROR, "output file name cannot be used: %s"},
    {305, QDMILL_MSG_ERROR, "optimisation list cannot be made"},
    {311, QDMILL_MSG_ERROR, "no memory for the output points"},
    {316, QDMILL_MSG_ERROR,
     "clearance plane too low: %s (clearancePlane is the tool centre's height in rapids: the tip "
     "of the tool grown by the allowance runs a corner radius plus the allowance below it and "
     "must clear the stock top and the part)"},
    {325, QDMILL_MSG_ERROR, "no disk space left"},
    {327, QDMILL_MSG_ERROR, "profile point 1 not found"},
    {328, QDMILL_MSG_ERROR, "profile point 2 not found"},
    {331, QDMILL_MSG_WARNING, "too little memory: no optimisation"},
    {601, QDMILL_MSG_ERROR, "profile cannot be fitted into the boundary"},
    {700, QDMILL_MSG_ERROR, "boundary cannot be offset for the contact point"},
    {702, QDMILL_MSG_ERROR, "boundary orientation cannot be found"},
    {703, QDMILL_MSG_ERROR, "boundary cannot be computed in contact mode"},
    {704, QDMILL_MSG_ERROR, "no memory to intersect boundary and guide curve"},
    {705, QDMILL_MSG_ERROR, "boundary cannot be read"},
    {706, QDMILL_MSG_ERROR, "curve cannot be read: %s"},
    {767, QDMILL_MSG_WARNING, "model file probably damaged: %s"},
    {852, QDMILL_MSG_ERROR, "pockets cannot be made"},
    {885, QDMILL_MSG_ERROR, "boundary cannot be offset"},
    {1000, QDMILL_MSG_ERROR, "POF file cannot be opened: %s"},
    {1104, QDMILL_MSG_ERROR, "not built: %s"},
    {1181, QDMILL_MSG_NOTE, "small pocket skipped"},
    {1184, QDMILL_MSG_ERROR, "drop net cannot be made"},
    {1186, QDMILL_MSG_NOTE, "fillet skipped: %s"},
    {1301, QDMILL_MSG_ERROR, "pocket cycle reported an unknown failure: %s"},
    {1701, QDMILL_MSG_ERROR, "POF file cannot be opened: %s"},
    {1702, QDMILL_MSG_ERROR, "POF line cannot be read: %s"},
    {2000, QDMILL_MSG_ERROR, "drop net cannot be computed"},
    {2001, QDMILL_MSG_ERROR, "no free memory"},
    {2002, QDMILL_MSG_ERROR, "collision detected"},
    {2003, QDMILL_MSG_ERROR, "stopped: the tool would collide"},
    {2006, QDMILL_MSG_WARNING, "finishing path cannot be computed"},
    {2007, QDMILL_MSG_WARNING, "plunge not allowed"},
    {3003, QDMILL_MSG_ERROR, "the computation failed"},
    {3506, QDMILL_MSG_ERROR, "start point collides"},
    {3507, QDMILL_MSG_WARNING, "roughing path not computed completely"},
    {6000, QDMILL_MSG_WARNING, "no memory for the NC point buffer"},
    {6001, QDMILL_MSG_ERROR, "tilt curve file cannot be opened: %s"},
    {6007, QDMILL_MSG_ERROR,
     "cancelled: the tool collides: %s (the level, the tool tip's x, y and z where it collides, "
     "the part of the tool, the keys that can free it, and the tilt and C in degrees of the axis "
     "asked there, in the tool frame)"},
    {6008, QDMILL_MSG_NOTE,
     "what frees the tool, with the job's values: %s"},
    {6054, QDMILL_MSG_ERROR, "offset cannot be computed"},
    {6056, QDMILL_MSG_WARNING, "no spiral possible"},
    /* the pocket cycle's failures, as the roughing relays them */
    {1003, QDMILL_MSG_ERROR, "dimensions cannot be computed"},
    {1005, QDMILL_MSG_ERROR, "geometry source unknown"},
    {1006, QDMILL_MSG_ERROR, "exchange file cannot be opened"},
    {1007, QDMILL_MSG_ERROR, "exchange file of a wrong kind"},
    {1101, QDMILL_MSG_ERROR, "faulty geometry"},
    {1102, QDMILL_MSG_ERROR, "contour not closed"},
    {1103, QDMILL_MSG_ERROR, "not enough memory"},
    {1105, QDMILL_MSG_ERROR, "faulty contour"},
    {1106, QDMILL_MSG_ERROR, "internal contour failure"},
    {1109, QDMILL_MSG_ERROR, "contour intersects itself"},
    {1504, QDMILL_MSG_WARNING, "more than one drilling needed"},
    {1505, QDMILL_MSG_WARNING, "pocket contour cannot be followed completely"},
    {1506, QDMILL_MSG_WARNING, "island contour cannot be followed completely"},
    {1507, QDMILL_MSG_WARNING, "tool too large: no path"},
    {1508, QDMILL_MSG_WARNING, "island outside the pocket"},
    {1510, QDMILL_MSG_WARNING, "island without pocket"},
    {1511, QDMILL_MSG_ERROR, "%s"}, /* a pocket engine failure with its cause */
    {1514, QDMILL_MSG_WARNING, "rest information cannot be written"},
    {1515, QDMILL_MSG_WARNING, "no rest information made"},
    {1516, QDMILL_MSG_WARNING, "rest information cannot be read"},
    {1517, QDMILL_MSG_WARNING, "radius too large for rest machining"},
    {1518, QDMILL_MSG_WARNING, "a small rest machining area skipped"},
    {1520, QDMILL_MSG_WARNING, "additional moves needed to rest machine"},
    {1521, QDMILL_MSG_WARNING, "tool corner radius too big for a complete stepover"},
    {1522, QDMILL_MSG_ERROR, "helix collides with the pocket contours"},
    /* memory and files */
    {2, QDMILL_MSG_ERROR, "no memory"},
    {691, QDMILL_MSG_WARNING,
     "the sync line file holds more lines than fit: the first %s are kept"},
    {763, QDMILL_MSG_WARNING, "no memory for the collision test of the infeed"},
    /* the Z-level finishing and the link order */
    {567, QDMILL_MSG_PROGRESS, "computing the toolpath"},
    {1450, QDMILL_MSG_PROGRESS, "optimising the link order: start"},
    {1451, QDMILL_MSG_PROGRESS, "optimising the link order: done"},
    {5500, QDMILL_MSG_NOTE, "extra tool lift %s"},
    {5501, QDMILL_MSG_ERROR, "unsolvable collision during the retract"},
    /* five-axis: tool-axis control and holder avoidance */
    {6010, QDMILL_MSG_WARNING, "distance to the tilt curve is 0: the axis stays vertical"},
    {6011, QDMILL_MSG_NOTE, "try to avoid tool head collision"},
    {6012, QDMILL_MSG_ERROR, "the move is cancelled: the tool collides"},
    {6013, QDMILL_MSG_WARNING, "inner offset failed: the axis stays vertical"},
    {6014, QDMILL_MSG_ERROR, "problems during tilt angle calculation"},
    {6062, QDMILL_MSG_ERROR, "the tool axes cannot be computed"},
    {6100, QDMILL_MSG_INFORMATION, "found %s fixed-axis segments"},
    {6103, QDMILL_MSG_ERROR, "no collision-free connect macro possible"},
    {7100, QDMILL_MSG_NOTE, "C range increased to avoid a collision"},
    {7101, QDMILL_MSG_WARNING, "the collision cannot be avoided: path skipped"},
    {7103, QDMILL_MSG_NOTE, "tilt angle varies between %s"},
    {7104, QDMILL_MSG_NOTE, "B axis changed"},
    {7105, QDMILL_MSG_NOTE, "automatic strategy activated"},
    {7150, QDMILL_MSG_NOTE, "global B-axis avoidance activated"},
    {7151, QDMILL_MSG_NOTE, "global selective B-axis avoidance activated"},
    {7152, QDMILL_MSG_NOTE, "global C-axis avoidance activated"},
    {7153, QDMILL_MSG_NOTE, "global selective C-axis avoidance activated"},
    {7154, QDMILL_MSG_WARNING, "B/C mode not yet implemented"},
    {7155, QDMILL_MSG_NOTE, "temporary global avoidance"},
    /* the pocket cycle's failures, further */
    {1004, QDMILL_MSG_ERROR, "exchange value store cannot be made"},
    {1114, QDMILL_MSG_ERROR, "inner pockets cross"},
    {1115, QDMILL_MSG_ERROR, "the outer pocket must come first"},
    {1116, QDMILL_MSG_ERROR, "no closed polyline chosen"},
    {1191, QDMILL_MSG_ERROR, "axis-parallel pocket failure"},
    {1500, QDMILL_MSG_ERROR, "more than 3000 elements"},
    {1501, QDMILL_MSG_ERROR, "more than 50 contours"},
    {1502, QDMILL_MSG_ERROR, "stepover given wrongly"},
    {1503, QDMILL_MSG_ERROR, "more than 350 crossings"},
    {1509, QDMILL_MSG_ERROR, "more than 300 distance points"},
};

/* The texts of the numbers that some senders send with a bare number or nothing for arguments (0:
 * they have nothing to add, as a pocket cycle's failure relayed by its number; 6001 without
 * arguments is another failure than with a file name): shown in place of the row's text then, so
 * that no line ends in ": 0". */
static const QdmillMessageText qdmillMessageBareTexts[] = {
    {1001, QDMILL_MSG_ERROR,
     "a mandatory parameter is missing, or the pocket cycle's parameter file cannot be written"},
    {1100, QDMILL_MSG_WARNING, "syntax error in the pocket cycle's parameters: defaults taken"},
    {1008, QDMILL_MSG_ERROR, "vertical step too small"},
    {1108, QDMILL_MSG_ERROR, "the cycle's output cannot be written"},
    {1104, QDMILL_MSG_ERROR, "not built"},
    {1511, QDMILL_MSG_ERROR, "internal failure of the pocket engine"},
    {1107, QDMILL_MSG_ERROR, "geometry cannot be read"},
    {316, QDMILL_MSG_ERROR, "clearance plane too low"},
    {1000, QDMILL_MSG_ERROR, "POF file cannot be opened"},
    {1702, QDMILL_MSG_ERROR, "POF line cannot be read"},
    {1186, QDMILL_MSG_NOTE, "fillet skipped"},
    {6007, QDMILL_MSG_ERROR, "cancelled: the tool collides"},
    {6001, QDMILL_MSG_WARNING, "NC point buffer full"},
};

/* A number the library sends two ways: as an error that fails the run, and as a warning where
 * the run goes on past the fault. The warning's arguments begin with its form's words
 * (argumentsStart), and its row gives it the severity of a warning in every run, a failing one
 * too: 316 of a part that rises above the clearance plane outside the machining regions only (an
 * error where it rises above it in a region), 1002 of a stepover the set-up raised (an error
 * where the job's check refuses the stepover). */
typedef struct QdmillMessageForm {
  const char* argumentsStart;
  QdmillMessageText row;
} QdmillMessageForm;

static const QdmillMessageForm qdmillMessageWarningForms[] = {
    {"outside the machining regions only",
     {316, QDMILL_MSG_WARNING, "the part rises above the clearance plane %s"}},
    {"raised to ", {1002, QDMILL_MSG_WARNING, "lateral stepover too small: %s"}},
};

/* The row of a message number, or null (a number without a row is best shown as an error, so
 * that nothing that might explain a failure hides). */
static inline const QdmillMessageText* qdmillMessageTextOf(int number) {
  unsigned i;
  for (i = 0; i < sizeof qdmillMessageTexts / sizeof qdmillMessageTexts[0]; ++i) {
    if (qdmillMessageTexts[i].number == number) return &qdmillMessageTexts[i];
  }
  return 0;
}

/* The row to show for a message: a warning form's row when the arguments begin with its words;
 * the bare row when the arguments are a bare number or empty and the number has one; else the
 * number's row (null when it has none). */
static inline const QdmillMessageText* qdmillMessageTextFor(int number, const char* arguments) {
  const char* p = arguments;
  unsigned i;
  int digits = 0;
  const unsigned forms = sizeof qdmillMessageWarningForms / sizeof qdmillMessageWarningForms[0];
  for (i = 0; arguments != 0 && i < forms; ++i) {
    const QdmillMessageForm* f = &qdmillMessageWarningForms[i];
    const char* a = arguments;
    const char* w = f->argumentsStart;
    if (f->row.number != number) continue;
    while (*w != '\0' && *a == *w) {
      ++a;
      ++w;
    }
    if (*w == '\0') return &f->row;
  }
  if (p != 0 && (*p == '-' || *p == '+')) ++p;
  for (; p != 0 && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) digits += *p != '.';
  if (p == 0 || *arguments == '\0' || (*p == '\0' && digits > 0)) {
    for (i = 0; i < sizeof qdmillMessageBareTexts / sizeof qdmillMessageBareTexts[0]; ++i) {
      if (qdmillMessageBareTexts[i].number == number) return &qdmillMessageBareTexts[i];
    }
  }
  return qdmillMessageTextOf(number);
}

#endif /* QDMILL_MESSAGES_H */

#include "x86_decoder.h"

namespace intercept {
namespace {

// Immediate operand kinds of the opcode maps.
enum class Imm : std::uint8_t {
  kNone,
  k8,
  k16,
  kZ,      // 16 bits with an operand-size prefix, else 32
  kV,      // like kZ, 64 bits with REX.W (mov r64, imm64)
  kEnter,  // imm16 + imm8
  kFar,    // kZ offset + 16-bit selector
  kMoffs,  // an address of the address size
  kTest8,  // F6: imm8 only for TEST (reg 0 or 1)
  kTestZ,  // F7: kZ only for TEST (reg 0 or 1)
};

enum class Rel : std::uint8_t { kNone, k8, kZ };

struct Shape {
  bool valid = true;
  bool modrm = false;
  Imm imm = Imm::kNone;
  Rel rel = Rel::kNone;
  BranchKind branch = BranchKind::kNone;
};

Shape WithModrm(Imm imm = Imm::kNone) {
  Shape s;
  s.modrm = true;
  s.imm = imm;
  return s;
}

Shape WithImm(Imm imm) {
  Shape s;
  s.imm = imm;
  return s;
}

Shape Branch(Rel rel, BranchKind kind) {
  Shape s;
  s.rel = rel;
  s.branch = kind;
  return s;
}

Shape Invalid() {
  Shape s;
  s.valid = false;
  return s;
}

Shape ValidIn32(Shape s, bool mode64) {
  if (mode64) s.valid = false;
  return s;
}

// One-byte map; prefixes and the 0F escape never get here.
Shape OneByteShape(std::uint8_t op, bool m64) {
  if (op < 0x40) {
    switch (op & 7) {
      case 0: case 1: case 2: case 3: return WithModrm();  // ALU r/m forms
      case 4: return WithImm(Imm::k8);                     // ALU al, imm8
      case 5: return WithImm(Imm::kZ);                     // ALU eax, imm
      default: return ValidIn32(Shape(), m64);             // push/pop segment, DAA, DAS, AAA, AAS
    }
  }
  if (op < 0x60) return Shape();  // inc/dec (REX in 64-bit, taken as prefix), push/pop
  if (op >= 0x70 && op <= 0x7F) return Branch(Rel::k8, BranchKind::kConditional);
  if (op >= 0x84 && op <= 0x8F) return WithModrm();
  if (op >= 0xA0 && op <= 0xA3) return WithImm(Imm::kMoffs);
  if (op >= 0xB0 && op <= 0xB7) return WithImm(Imm::k8);
  if (op >= 0xB8 && op <= 0xBF) return WithImm(Imm::kV);
  if ((op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF)) return WithModrm();
  if (op >= 0xE0 && op <= 0xE3) return Branch(Rel::k8, BranchKind::kLoop);
  if (op >= 0xE4 && op <= 0xE7) return WithImm(Imm::k8);
  switch (op) {
    case 0x60: case 0x61: return ValidIn32(Shape(), m64);           // pusha, popa
    case 0x62: return ValidIn32(WithModrm(), m64);                  // BOUND (EVEX in 64-bit)
    case 0x63: return WithModrm();                                  // ARPL / MOVSXD
    case 0x68: return WithImm(Imm::kZ);
    case 0x69: return WithModrm(Imm::kZ);
    case 0x6A: return WithImm(Imm::k8);
    case 0x6B: return WithModrm(Imm::k8);
    case 0x80: case 0x83: return WithModrm(Imm::k8);
    case 0x81: return WithModrm(Imm::kZ);
    case 0x82: return ValidIn32(WithModrm(Imm::k8), m64);
    case 0x9A: return ValidIn32(WithImm(Imm::kFar), m64);           // call far ptr
    case 0xA8: return WithImm(Imm::k8);
    case 0xA9: return WithImm(Imm::kZ);
    case 0xC0: case 0xC1: return WithModrm(Imm::k8);
    case 0xC2: return WithImm(Imm::k16);                            // ret imm16
    case 0xC4: case 0xC5: return ValidIn32(WithModrm(), m64);       // LES, LDS (VEX decoded before)
    case 0xC6: return WithModrm(Imm::k8);
    case 0xC7: return WithModrm(Imm::kZ);
    case 0xC8: return WithImm(Imm::kEnter);
    case 0xCA: return WithImm(Imm::k16);                            // retf imm16
    case 0xCD: return WithImm(Imm::k8);                             // int imm8
    case 0xCE: return ValidIn32(Shape(), m64);                      // into
    case 0xD4: case 0xD5: return ValidIn32(WithImm(Imm::k8), m64);  // AAM, AAD
    case 0xD6: return Invalid();
    case 0xE8: return Branch(Rel::kZ, BranchKind::kCall);
    case 0xE9: return Branch(Rel::kZ, BranchKind::kJump);
    case 0xEA: return ValidIn32(WithImm(Imm::kFar), m64);           // jmp far ptr
    case 0xEB: return Branch(Rel::k8, BranchKind::kJump);
    case 0xF6: return WithModrm(Imm::kTest8);
    case 0xF7: return WithModrm(Imm::kTestZ);
    case 0xFE: case 0xFF: return WithModrm();
    default: return Shape();  // the remaining one-byte instructions without operands
  }
}

// Two-byte map 0F xx (0F 38 and 0F 3A are decoded before).
Shape TwoByteShape(std::uint8_t op) {
  if (op >= 0x80 && op <= 0x8F) return Branch(Rel::kZ, BranchKind::kConditional);
  switch (op) {
    case 0x04: case 0x0A: case 0x0C: case 0x0F:  // 0F 0F is 3DNow!
    case 0x24: case 0x25: case 0x26: case 0x27: case 0x36: case 0x39:
    case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F:
    case 0x7A: case 0x7B: case 0xA6: case 0xA7:
      return Invalid();
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37:
    case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
      return Shape();
    case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC: case 0xBA:
    case 0xC2: case 0xC4: case 0xC5: case 0xC6:
      return WithModrm(Imm::k8);
    default:
      return WithModrm();
  }
}

Shape VexShape(OpcodeMap map, std::uint8_t op) {
  switch (map) {
    case OpcodeMap::k0F:
      if (op == 0x77) return Shape();  // vzeroupper, vzeroall
      if ((op >= 0x70 && op <= 0x73) || op == 0xC2 || (op >= 0xC4 && op <= 0xC6)) return WithModrm(Imm::k8);
      return WithModrm();
    case OpcodeMap::k0F38: return WithModrm();
    case OpcodeMap::k0F3A: return WithModrm(Imm::k8);
    default: return Invalid();
  }
}

bool IsLegacyPrefix(std::uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// Reads the instruction's bytes without ever looking past the 15-byte limit.
class Cursor {
 public:
  explicit Cursor(const std::uint8_t* code) : code_(code) {}
  bool Peek(unsigned ahead, std::uint8_t* b) const {
    if (pos_ + ahead >= kMaxInstructionLength) return false;
    *b = code_[pos_ + ahead];
    return true;
  }
  bool Next(std::uint8_t* b) {
    if (!Peek(0, b)) return false;
    ++pos_;
    return true;
  }
  bool Skip(unsigned n) {
    pos_ += n;
    return pos_ <= kMaxInstructionLength;
  }
  unsigned pos() const { return pos_; }

 private:
  const std::uint8_t* code_;
  unsigned pos_ = 0;
};

}  // namespace

bool DecodeInstruction(const std::uint8_t* code, CpuMode mode, Instruction* out) {
  if (code == nullptr || out == nullptr) return false;
  const bool m64 = mode == CpuMode::k64;
  Instruction ins;
  Cursor cur(code);
  std::uint8_t b = 0;

  // Prefixes. A REX byte counts only directly before the opcode.
  for (;;) {
    if (!cur.Peek(0, &b)) return false;
    if (IsLegacyPrefix(b)) {
      if (b == 0x66) ins.operand_size_prefix = true;
      if (b == 0x67) ins.address_size_prefix = true;
      if (b != 0x66 && b != 0x67 && b != 0xF0 && b != 0xF2 && b != 0xF3) ins.segment_prefix = b;
      ins.rex = 0;
    } else if (m64 && (b & 0xF0) == 0x40) {
      ins.rex = b;
    } else {
      break;
    }
    cur.Skip(1);
  }

  // Opcode, through the 0F escape or a VEX prefix.
  Shape shape;
  std::uint8_t next = 0;
  if ((b == 0xC4 || b == 0xC5) && cur.Peek(1, &next) && (m64 || (next & 0xC0) == 0xC0)) {
    if (ins.rex != 0) return false;
    ins.vex = true;
    if (b == 0xC5) {
      ins.map = OpcodeMap::k0F;
      cur.Skip(2);
    } else {
      switch (next & 0x1F) {
        case 1: ins.map = OpcodeMap::k0F; break;
        case 2: ins.map = OpcodeMap::k0F38; break;
        case 3: ins.map = OpcodeMap::k0F3A; break;
        default: return false;
      }
      if (!cur.Skip(3)) return false;
    }
    ins.opcode_offset = static_cast<std::uint8_t>(cur.pos());
    if (!cur.Next(&ins.opcode)) return false;
    shape = VexShape(ins.map, ins.opcode);
  } else if (b == 0x0F) {
    cur.Skip(1);
    if (!cur.Next(&b)) return false;
    if (b == 0x38 || b == 0x3A) {
      ins.map = b == 0x38 ? OpcodeMap::k0F38 : OpcodeMap::k0F3A;
      ins.opcode_offset = static_cast<std::uint8_t>(cur.pos());
      if (!cur.Next(&ins.opcode)) return false;
      shape = WithModrm(b == 0x3A ? Imm::k8 : Imm::kNone);
    } else {
      ins.map = OpcodeMap::k0F;
      ins.opcode_offset = static_cast<std::uint8_t>(cur.pos() - 1);
      ins.opcode = b;
      shape = TwoByteShape(b);
    }
  } else {
    ins.map = OpcodeMap::kOneByte;
    ins.opcode_offset = static_cast<std::uint8_t>(cur.pos());
    ins.opcode = b;
    cur.Skip(1);
    shape = OneByteShape(b, m64);
  }
  if (!shape.valid) return false;

  // ModR/M, SIB and displacement.
  std::uint8_t reg = 0;
  if (shape.modrm) {
    if (!cur.Next(&ins.modrm)) return false;
    ins.has_modrm = true;
    const std::uint8_t mod = ins.modrm >> 6;
    const std::uint8_t rm = ins.modrm & 7;
    reg = (ins.modrm >> 3) & 7;
    if (ins.map == OpcodeMap::kOneByte && !ins.vex) {
      if (ins.opcode == 0x8F && reg != 0) return false;           // XOP
      if (ins.opcode == 0xC7 && ins.modrm == 0xF8) return false;  // XBEGIN (relative, not movable)
    }
    // mov to/from control and debug registers ignores mod: always a register operand
    const bool register_only = ins.map == OpcodeMap::k0F && !ins.vex && ins.opcode >= 0x20 && ins.opcode <= 0x23;
    if (mod != 3 && !register_only) {
      unsigned disp = 0;
      if (!m64 && ins.address_size_prefix) {  // 16-bit addressing
        if (mod == 0 && rm == 6) disp = 2;
        if (mod == 1) disp = 1;
        if (mod == 2) disp = 2;
      } else {
        if (rm == 4) {
          std::uint8_t sib = 0;
          if (!cur.Next(&sib)) return false;
          if (mod == 0 && (sib & 7) == 5) disp = 4;
        }
        if (mod == 0 && rm == 5) {
          disp = 4;
          ins.rip_relative = m64;
        }
        if (mod == 1) disp = 1;
        if (mod == 2) disp = 4;
      }
      ins.disp_offset = static_cast<std::uint8_t>(cur.pos());
      ins.disp_size = static_cast<std::uint8_t>(disp);
      if (!cur.Skip(disp)) return false;
    }
  }

  // Immediates and relative operands.
  const bool rex_w = (ins.rex & 0x08) != 0;
  const unsigned z = (ins.operand_size_prefix && !rex_w) ? 2 : 4;
  unsigned imm = 0;
  switch (shape.imm) {
    case Imm::kNone: break;
    case Imm::k8: imm = 1; break;
    case Imm::k16: imm = 2; break;
    case Imm::kZ: imm = z; break;
    case Imm::kV: imm = rex_w ? 8 : z; break;
    case Imm::kEnter: imm = 3; break;
    case Imm::kFar: imm = z + 2; break;
    case Imm::kMoffs: imm = m64 ? (ins.address_size_prefix ? 4 : 8) : (ins.address_size_prefix ? 2 : 4); break;
    case Imm::kTest8: imm = reg <= 1 ? 1 : 0; break;
    case Imm::kTestZ: imm = reg <= 1 ? z : 0; break;
  }
  if (shape.rel != Rel::kNone) {
    if (shape.rel == Rel::k8) {
      imm = 1;
    } else if (m64) {
      // CPUs disagree on a 16-bit near branch in 64-bit mode; such code is not moved.
      if (ins.operand_size_prefix) return false;
      imm = 4;
    } else {
      imm = ins.operand_size_prefix ? 2 : 4;
    }
    ins.branch = shape.branch;
    ins.rel_offset = static_cast<std::uint8_t>(cur.pos());
    ins.rel_size = static_cast<std::uint8_t>(imm);
  }
  ins.imm_offset = static_cast<std::uint8_t>(cur.pos());
  ins.imm_size = static_cast<std::uint8_t>(imm);
  if (!cur.Skip(imm)) return false;
  ins.length = static_cast<std::uint8_t>(cur.pos());
  *out = ins;
  return true;
}

}  // namespace intercept

;; Naps through poll_oneoff on the monotonic clock: the request holds the
;; number of naps and each nap's length in milliseconds (two little-endian
;; u32). Traps unless every nap is reported done; then writes "done" and
;; exits with status 0.
(module
  (import "wasi_snapshot_preview1" "fd_read" (func $fd_read (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "poll_oneoff" (func $poll (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "proc_exit" (func $exit (param i32)))
  (memory (export "memory") 1)
  (data (i32.const 500) "done")
  (func (export "_start")
    (local $left i32)
    (i32.store (i32.const 400) (i32.const 300))
    (i32.store (i32.const 404) (i32.const 8))
    (drop (call $fd_read (i32.const 0) (i32.const 400) (i32.const 1) (i32.const 408)))
    (local.set $left (i32.load (i32.const 300)))
    (i32.store8 (i32.const 8) (i32.const 0))             ;; a clock subscription
    (i32.store (i32.const 16) (i32.const 1))             ;; monotonic, relative
    (i64.store (i32.const 24)
      (i64.mul (i64.extend_i32_u (i32.load (i32.const 304))) (i64.const 1000000)))
    (block $slept
      (loop $nap
        (br_if $slept (i32.eqz (local.get $left)))
        (if (call $poll (i32.const 0) (i32.const 100) (i32.const 1) (i32.const 200)) (then unreachable))
        (if (i32.ne (i32.load (i32.const 200)) (i32.const 1)) (then unreachable))
        (if (i32.load16_u (i32.const 108)) (then unreachable))  ;; the event's error
        (local.set $left (i32.sub (local.get $left) (i32.const 1)))
        (br $nap)))
    (i32.store (i32.const 400) (i32.const 500))
    (i32.store (i32.const 404) (i32.const 4))
    (drop (call $fd_write (i32.const 1) (i32.const 400) (i32.const 1) (i32.const 408)))
    (call $exit (i32.const 0))
    unreachable))

;; Grows memory by 16 MiB until growth fails, then writes the number of
;; steps that worked and the final size in pages (both 32-bit).
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 0)
  (func (export "_start")
    (local $steps i32)
    (block $done
      (loop $more
        (br_if $done (i32.eq (memory.grow (i32.const 256)) (i32.const -1)))
        (local.set $steps (i32.add (local.get $steps) (i32.const 1)))
        (br $more)))
    (i32.store (i32.const 100) (local.get $steps))
    (i32.store (i32.const 104) (memory.size))
    (i32.store (i32.const 0) (i32.const 100))
    (i32.store (i32.const 4) (i32.const 8))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))))

SELECT $fn$ a; b $fn$, E'\'', 'it''s', "q", `b`, [x] -- c
/* d */ /*! e */ # f
; ALTER TABLE t ADD begin INT; DROP TABLE u;
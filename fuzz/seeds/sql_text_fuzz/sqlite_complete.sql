EXPLAIN CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END; SELECT 3;
explain query plan create temp trigger tr after insert on t begin select 1; end;
SELECT 1 AS a$b$; SELECT 2;
SELECT $$a; b$$; SELECT e'a\'; SELECT 2;

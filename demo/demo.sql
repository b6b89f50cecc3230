-- Demo database opened by scripts/run: a small shop with customers, products, orders and
-- their items (Brazilian Portuguese sample data), with foreign keys, indexes and a view.
PRAGMA foreign_keys = ON;
BEGIN;

CREATE TABLE estados (
  sigla TEXT PRIMARY KEY,
  nome  TEXT NOT NULL
);
INSERT INTO estados VALUES
  ('SP','São Paulo'),('RJ','Rio de Janeiro'),('MG','Minas Gerais'),('BA','Bahia'),
  ('RS','Rio Grande do Sul'),('PR','Paraná'),('PE','Pernambuco'),('CE','Ceará'),
  ('SC','Santa Catarina'),('GO','Goiás'),('PA','Pará'),('AM','Amazonas');

CREATE TABLE clientes (
  id         INTEGER PRIMARY KEY,
  nome       TEXT NOT NULL,
  email      TEXT NOT NULL UNIQUE,
  cidade     TEXT NOT NULL,
  estado     TEXT NOT NULL REFERENCES estados(sigla),
  criado_em  TEXT NOT NULL,
  ativo      INTEGER NOT NULL DEFAULT 1 CHECK (ativo IN (0, 1))
);

CREATE TABLE categorias (
  id   INTEGER PRIMARY KEY,
  nome TEXT NOT NULL UNIQUE
);
INSERT INTO categorias (id, nome) VALUES
  (1,'Café e chá'),(2,'Padaria'),(3,'Hortifrúti'),(4,'Laticínios'),(5,'Bebidas'),
  (6,'Limpeza'),(7,'Higiene'),(8,'Mercearia');

CREATE TABLE produtos (
  id           INTEGER PRIMARY KEY,
  nome         TEXT NOT NULL,
  categoria_id INTEGER NOT NULL REFERENCES categorias(id),
  preco        NUMERIC NOT NULL CHECK (preco > 0),
  estoque      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE pedidos (
  id         INTEGER PRIMARY KEY,
  cliente_id INTEGER NOT NULL REFERENCES clientes(id) ON DELETE CASCADE,
  feito_em   TEXT NOT NULL,
  situacao   TEXT NOT NULL CHECK (situacao IN ('aberto','pago','enviado','entregue','cancelado')),
  observacao TEXT
);

CREATE TABLE itens_pedido (
  pedido_id  INTEGER NOT NULL REFERENCES pedidos(id) ON DELETE CASCADE,
  produto_id INTEGER NOT NULL REFERENCES produtos(id),
  quantidade INTEGER NOT NULL CHECK (quantidade > 0),
  preco_unit NUMERIC NOT NULL,
  PRIMARY KEY (pedido_id, produto_id)
) WITHOUT ROWID;

CREATE INDEX idx_pedidos_cliente ON pedidos(cliente_id, feito_em);
CREATE INDEX idx_produtos_categoria ON produtos(categoria_id);

-- Names and places combined deterministically, so the file is the same on every build.
CREATE TEMP TABLE prenomes(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO prenomes(v) VALUES ('Ana'),('João'),('Maria'),('José'),('Francisca'),('Antônio'),
  ('Luíza'),('Carlos'),('Beatriz'),('Paulo'),('Júlia'),('Lucas'),('Fernanda'),('Rafael'),
  ('Camila'),('Tiago'),('Letícia'),('André'),('Márcia'),('Gabriel');
CREATE TEMP TABLE sobrenomes(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO sobrenomes(v) VALUES ('Silva'),('Santos'),('Oliveira'),('Souza'),('Lima'),
  ('Pereira'),('Ferreira'),('Costa'),('Rodrigues'),('Almeida'),('Nascimento'),('Araújo'),
  ('Gonçalves'),('Conceição'),('Ribeiro');
CREATE TEMP TABLE cidades(i INTEGER PRIMARY KEY, nome TEXT, uf TEXT);
INSERT INTO cidades(nome, uf) VALUES ('São Paulo','SP'),('Campinas','SP'),('Rio de Janeiro','RJ'),
  ('Niterói','RJ'),('Belo Horizonte','MG'),('Uberlândia','MG'),('Salvador','BA'),
  ('Porto Alegre','RS'),('Curitiba','PR'),('Recife','PE'),('Fortaleza','CE'),
  ('Florianópolis','SC'),('Goiânia','GO'),('Belém','PA'),('Manaus','AM');

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1500)
INSERT INTO clientes (id, nome, email, cidade, estado, criado_em, ativo)
SELECT k,
       p.v || ' ' || s.v,
       lower(replace(p.v, ' ', '')) || '.' || k || '@exemplo.com.br',
       c.nome, c.uf,
       date('2021-01-01', '+' || (k * 7 % 1400) || ' days'),
       CASE WHEN k % 17 = 0 THEN 0 ELSE 1 END
FROM n
JOIN prenomes p ON p.i = 1 + (k * 7) % 20
JOIN sobrenomes s ON s.i = 1 + (k * 11) % 15
JOIN cidades c ON c.i = 1 + (k * 13) % 15;

CREATE TEMP TABLE itens_base(i INTEGER PRIMARY KEY, nome TEXT, cat INTEGER, preco NUMERIC);
INSERT INTO itens_base(nome, cat, preco) VALUES
  ('Café torrado 500 g',1,18.90),('Chá mate',1,7.50),('Pão francês (kg)',2,14.99),
  ('Pão de queijo congelado',2,22.40),('Banana prata (kg)',3,6.49),('Tomate (kg)',3,8.90),
  ('Leite integral 1 L',4,5.29),('Queijo minas frescal',4,27.80),('Guaraná 2 L',5,8.99),
  ('Água de coco 1 L',5,11.50),('Detergente neutro',6,2.79),('Água sanitária',6,5.40),
  ('Sabonete',7,2.99),('Creme dental',7,4.85),('Arroz tipo 1 5 kg',8,27.90),
  ('Feijão carioca 1 kg',8,8.70),('Farinha de mandioca',8,6.20),('Açúcar cristal 1 kg',8,4.99);

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 180)
INSERT INTO produtos (id, nome, categoria_id, preco, estoque)
SELECT k,
       b.nome || CASE WHEN k > 18 THEN ' — lote ' || ((k - 1) / 18) ELSE '' END,
       b.cat,
       round(b.preco * (1 + ((k - 1) / 18) * 0.03), 2),
       (k * 37) % 500
FROM n JOIN itens_base b ON b.i = 1 + (k - 1) % 18;

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 6000)
INSERT INTO pedidos (id, cliente_id, feito_em, situacao, observacao)
SELECT k,
       1 + (k * 31) % 1500,
       datetime('2023-01-01 08:00:00', '+' || (k * 97 % 730) || ' days', '+' || (k * 53 % 600) || ' minutes'),
       CASE k % 9 WHEN 0 THEN 'cancelado' WHEN 1 THEN 'aberto' WHEN 2 THEN 'pago'
                  WHEN 3 THEN 'enviado' ELSE 'entregue' END,
       CASE WHEN k % 23 = 0 THEN 'Entregar na portaria, por favor.'
            WHEN k % 29 = 0 THEN 'Cliente pediu nota fiscal com CPF.' END
FROM n;

WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 6000),
     j(m) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2)
INSERT INTO itens_pedido (pedido_id, produto_id, quantidade, preco_unit)
SELECT k, 1 + (k * 7 + m * 61) % 180, 1 + (k + m) % 5, pr.preco
FROM n JOIN j ON m < 1 + k % 3
JOIN produtos pr ON pr.id = 1 + (k * 7 + m * 61) % 180;

CREATE VIEW resumo_pedidos AS
SELECT p.id AS pedido, c.nome AS cliente, c.estado, p.feito_em, p.situacao,
       sum(i.quantidade * i.preco_unit) AS total
FROM pedidos p
JOIN clientes c ON c.id = p.cliente_id
JOIN itens_pedido i ON i.pedido_id = p.id
GROUP BY p.id;

COMMIT;
